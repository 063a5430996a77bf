// The demo plant grown to a packing hall: N Torfresma conveyor lines of OPERADOR on top of the demo
// data, each with its product, its open order for the day and an hour of fresh pre-labels.
#include <string>

#include "erp/erp.h"
#include "erp/sqlite_util.h"
#include "platform/db/value.h"

namespace erp {

namespace {

// Line n of the plant (1-based) is line 100 + n; its pre-labels are (100 + n) * 100000 + i, their
// id_alfa "P" with n in two and i in four digits (the column holds seven characters).
const char* const kPlantSql[] = {
    "CREATE TEMP TABLE plant_line AS WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
    "FROM s WHERE n < ?1) SELECT n, 100 + n AS l, (SELECT max(dia) FROM demo_referencia) AS d "
    "FROM s",
    // Lines like line 03: pork legs in bags, the station listening for the supplier's system.
    "INSERT INTO korav_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, "
    "tipo_processo, codigo_fabrica, codigo_almoxarifado_producao, utiliza_esteira_automatizada, "
    "fornecedor_esteira_automat, host_automatizacao, port_automatizacao, timeout_pesagem, "
    "imprime_etiqueta_erro, id_layout_pre_etq_erro) SELECT l, 1, 'LINHA ' || l || "
    "' - EMBALAGEM ' || substr('0' || n, -2, 2) || ' (TORFRESMA)', 1, 'D', '12', 11, 1, "
    "'Torfresma', '127.0.0.1', 9400 + n, 7000, 1, 102 FROM plant_line",
    "INSERT INTO korav_pcp__usuario_linha_producao (id_linha_producao, usuario) SELECT l, "
    "'OPERADOR' FROM plant_line",
    "INSERT INTO korav_pcp__linha_producao_processo (id_linha_producao, id_processo, sequencia, "
    "codigo_almoxarifado) SELECT l, 10, 1, 11 FROM plant_line",
    "INSERT INTO korav_pcp__tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, "
    "descricao, situacao, prioridade, data_programacao, operacao, origem, id_turno, tara_ordem, "
    "data_criacao, usuario_criacao) SELECT 2000 + n, 1, l, 'OP PERNIL CONGELADO - LINHA ' || l, "
    "'A', 1, d, 'P', 'P', NULL, 0, d - 1, 'SUPERVISOR' FROM plant_line",
    // An hour of boxes at 75 a minute and then some.
    "INSERT INTO korav_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, "
    "sequencial_produto, situacao, prioridade_producao, quantidade_produzir, "
    "percentual_tolerancia, quantidade_produzida, tipo_unidade_medida, id_processo, "
    "data_abate, id_parametro_lote, id_idioma) SELECT 20000 + n * 10 + 1, 2000 + n, 3, 'A', 1, "
    "?2, 5, 0, 'U', 10, d - 1, 1, 14 FROM plant_line",
    "INSERT INTO korav_pcp__historico_horas_tabela_pcp (id_historico_horas, id_tabela_pcp, "
    "situacao, data_inicio, data_fim, usuario) SELECT 1000 + n, 2000 + n, 'A', d, NULL, "
    "'SUPERVISOR' FROM plant_line",
    "WITH RECURSIVE i(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM i WHERE i < ?2) "
    "INSERT INTO korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, "
    "id_linha_producao, sequencial_produto, id_tabela_pcp, origem_automatica, data_emissao, "
    "usuario_emissao, amostra, data_criacao) SELECT l * 100000 + i, 'P' || substr('0' || n, -2, "
    "2) || substr('000' || i, -4, 4), 1, l, 3, 2000 + n, 1, d - 1 + 0.75, 'SUPERVISOR', 'N', "
    "d - 1 + 0.75 FROM plant_line, i",
    "DROP TABLE plant_line",
};

// Each line has its own workstation, ESTACAO-1nn, set up as the demo's (ESTACAO-DEMO) and so with
// its own label printer, as a packing line has.
void addWorkstations(sqlite3* db, int lines) {
    detail::exec(db,
                 "CREATE TEMP TABLE plant_pb AS SELECT * FROM korav_pcp__parametro_balanca WHERE "
                 "estacao = 'ESTACAO-DEMO'; CREATE TEMP TABLE plant_pbi AS SELECT i.* FROM "
                 "korav_pcp__parametro_balanca_item i JOIN korav_pcp__parametro_balanca b ON "
                 "b.id_parametro_balanca = i.id_parametro_balanca WHERE b.estacao = "
                 "'ESTACAO-DEMO'");
    for (int n = 1; n <= lines; ++n) {
        const std::string id = std::to_string(1000 + n), l = std::to_string(100 + n);
        detail::exec(db, "UPDATE plant_pb SET id_parametro_balanca = " + id +
                             ", estacao = 'ESTACAO-" + l +
                             "'; INSERT INTO korav_pcp__parametro_balanca SELECT * FROM plant_pb; "
                             "UPDATE plant_pbi SET id_parametro_balanca_item = 1000 * " + id +
                             " + id_parametro_balanca_item, id_parametro_balanca = " + id +
                             "; INSERT INTO korav_pcp__parametro_balanca_item SELECT * FROM "
                             "plant_pbi; UPDATE plant_pbi SET id_parametro_balanca_item = "
                             "id_parametro_balanca_item - 1000 * " + id);
    }
    detail::exec(db, "DROP TABLE plant_pb; DROP TABLE plant_pbi");
}

}  // namespace

void loadPlant(sqlite3* db, int lines, int boxesPerLine) {
    if (lines < 1 || lines > kPlantMaxLines)
        throw db::Error("Uma planta tem de 1 a " + std::to_string(kPlantMaxLines) + " linhas.");
    if (boxesPerLine < 1 || boxesPerLine > 9999)
        throw db::Error("Uma linha da planta tem de 1 a 9999 pré-etiquetas.");
    {
        detail::Statement has(db, "SELECT 1 FROM korav_pcp__linha_producao WHERE "
                                  "id_linha_producao = 101");
        if (has.step()) throw db::Error("O banco de dados já tem as linhas da planta.");
    }
    detail::exec(db, "SAVEPOINT erp_plant");
    try {
        for (const char* sql : kPlantSql) {
            detail::Statement s(db, sql);
            if (sqlite3_bind_parameter_count(s.handle()) >= 1) s.bind(1, double(lines));
            if (sqlite3_bind_parameter_count(s.handle()) >= 2) s.bind(2, double(boxesPerLine));
            while (s.step()) {
            }
        }
        addWorkstations(db, lines);
        detail::exec(db, "RELEASE erp_plant");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK TO erp_plant; RELEASE erp_plant", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace erp
