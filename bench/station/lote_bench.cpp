// Boxes through the Torfresma link on the export line, whose destination separates lots, side by
// side in the same run with the same product and label on a line without lot separation (line 3,
// an order with no sales order), on a plant with 1,000,000 station rows and 200,000 pre-labels
// already in lots (the last 300 of them today's, of the export order). The station runs the two
// lines in turns, a few dozen boxes at a time, so that both see the same machine. Send to reply
// with the label's confirmation pause left out. Target: the export line's median per box within
// 1.3x of the other line's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "planta_bench.h"

namespace {

constexpr const char* kExportacao = "LINHA 08 - EXPORTAÇÃO JAPÃO (TORFRESMA)";

// The export line's history: `emLotes` pre-labels of the export product in lots of four boxes,
// `hoje` of them today's (the export order 1007), the others 1,000 a day on the days before;
// fresh pre-labels of the export product for the boxes sent: line 8 from 4,000,000, line 3 from
// 1,000,000 up.
void Historico(sqlite3* h, long emLotes, long hoje, long frescas) {
    using bench_planta::Exec;
    const std::string n = std::to_string(emLotes - 1), t = std::to_string(hoje);
    Exec(h,
         "with recursive n(i) as (select 0 union all select i + 1 from n where i < " + n +
             ") insert into korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, "
             "id_linha_producao, sequencial_produto, id_tabela_pcp, origem_automatica, amostra, "
             "amostra_automatica, peso_liquido, tara, pecas, id_lote_separacao, "
             "sequencia_etiqueta, ultima_etiqueta_lote, data_criacao) select 3000000 + i, 'L' || "
             "(3000000 + i), 1, 8, 8, case when i < " +
             t + " then 1007 else 900000 + (i - " + t +
             ") / 1000 end, 1, 'N', 0, 14.5, 0.91, 6, 2000000 + i / 4, i % 4 + 1, 0, case when i "
             "< " +
             t + " then korav_sysdate() - (" + t +
             " - i) * 0.000001 else cast(korav_sysdate() as integer) - 1 - (i - " + t +
             ") / 1000 + 0.5 end from n");
    Exec(h,
         "insert into korav_pcp__lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
         "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, "
         "situacao) select id_lote_separacao, 1, dia, 8, row_number() over (partition by dia order "
         "by id_lote_separacao), 50, peso, 0, 'F' from (select id_lote_separacao, "
         "cast(min(data_criacao) as integer) dia, sum(peso_liquido) peso from "
         "korav_pcp__pre_etiqueta where id_lote_separacao >= 2000000 group by id_lote_separacao)");
    const std::string f = std::to_string(frescas - 1);
    Exec(h, "with recursive n(i) as (select 0 union all select i + 1 from n where i < " + f +
                ") insert into korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, "
                "id_linha_producao, sequencial_produto, id_tabela_pcp, origem_automatica, amostra, "
                "data_criacao) select 4000000 + i, 'X' || (4000000 + i), 1, 8, 8, 1007, 1, 'N', "
                "korav_sysdate() - 1 from n");
    Exec(h, "with recursive n(i) as (select 0 union all select i + 1 from n where i < " + f +
                ") insert into korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, "
                "id_linha_producao, sequencial_produto, id_tabela_pcp, origem_automatica, amostra) "
                "select 1000000 + i, 'B' || (1000000 + i), 1, 3, 8, 1003, 1, 'N' from n");
    // Line 3 makes the same product, with the same label, for an order with no sales order.
    Exec(h,
         "insert into korav_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, "
         "sequencial_produto, situacao, prioridade_producao, quantidade_produzir, "
         "tipo_unidade_medida, id_processo, data_abate, id_parametro_lote, id_idioma, sexo, "
         "id_layout_exp) select 10034, 1003, 8, 'A', 4, 1e9, 'P', 10, data_abate, 1, 1, 'M', 103 "
         "from korav_pcp__item_tabela_pcp where id_item_tabela_pcp = 10071");
    // The lots' sequence goes on after the history's lots, as on a plant where it gave their ids.
    Exec(h,
         "update oracle_sequences set last_value = (select max(id_lote_separacao) from "
         "korav_pcp__lote_separacao) where name = 'korav_pcp__sq_lote_separacao'");
    // Every box of the export line is booked: the destination takes no samples (and plans none,
    // so its 50 kg lots close by weight).
    Exec(h,
         "update korav_pec__destino_abate set utiliza_coleta_lote = 0, "
         "coleta_primeira_caixa_lote = 0, coleta_ultima_caixa_lote = 0, "
         "coleta_aleatoria_caixa_lote = 0, qtde_caixa_coleta_lote = 0 where id_destino_abate = 3");
}

constexpr const char* kSemLote = "LINHA 03 - ESTEIRA TORFRESMA";

// A turn of `n` boxes of the export product on one line, each with the line's next pre-label.
struct Linha {
    const char* nome;
    long proxima;  // the next pre-label
    std::vector<double> tempos;

    void caixas(bench_planta::Planta& planta, int n, bool conta = true) {
        auto leitura = [&] {
            char texto[64];
            std::snprintf(texto, sizeof texto, "000100160%010ld00006%%14500g", proxima++);
            return std::string(texto);
        };
        std::vector<double> t = planta.caixas(n, leitura);
        if (conta) tempos.insert(tempos.end(), t.begin(), t.end());
    }
};

void LoteExportacaoPorCaixa(benchmark::State& state) {
    using bench_planta::Tamanho;
    const int n = int(Tamanho(300));
    const int turnos = std::min(6, n);
    for (auto _ : state) {
        bench_planta::Planta planta(Tamanho(state.range(0)), kExportacao, [&](sqlite3* h) {
            Historico(h, Tamanho(state.range(1)), Tamanho(300), n + 60);
            bench_planta::Exec(h, bench_planta::LinhaNestaMaquina(kSemLote));
        });
        planta.SoltaEsteira();
        Linha exportacao{kExportacao, 4000000, {}}, semLote{kSemLote, 1000000, {}};
        Linha* atual = &exportacao;
        // Turns in the order export, plain, plain, export, ...; a few boxes after each switch
        // prepare the new reading thread's statements and are not counted.
        for (int turno = 0; turno < 2 * turnos; ++turno) {
            Linha* proxima = (turno % 4 == 0 || turno % 4 == 3) ? &exportacao : &semLote;
            if (proxima != atual) {
                planta.TrocaLinha(proxima->nome);
                atual = proxima;
            }
            atual->caixas(planta, int(std::min(5L, Tamanho(500))), false);
            atual->caixas(planta, n / turnos);
        }
        const double mExportacao = bench_planta::Mediana(exportacao.tempos);
        const double mSemLote = bench_planta::Mediana(semLote.tempos);
        state.counters["export_median_ms"] = mExportacao;
        state.counters["export_p90_ms"] = bench_planta::Percentil90(exportacao.tempos);
        state.counters["plain_median_ms"] = mSemLote;
        state.counters["plain_p90_ms"] = bench_planta::Percentil90(semLote.tempos);
        state.counters["ratio"] = mSemLote > 0 ? mExportacao / mSemLote : 0;
    }
}
BENCHMARK(LoteExportacaoPorCaixa)
    ->Args({1000000, 200000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
