// Statements of the station window: the line list, the day's rows, the line's processes, the
// company and workstation parameters, the Aplipack lines and the error table.
#include <string>

#include "peripherals/parametrizacao.h"
#include "station/consultas.h"
#include "station/erros.h"

namespace consultas {

namespace {

// The lines of the current database user that the station may run: active, on the automated
// conveyor, assigned to the user, of a company the user may work with.
const char* const kLinhasDoUsuario =
    "  from korav_pcp.linha_producao lp\n"
    "  join korav_fis.empresa e on e.codigo_empresa = lp.codigo_empresa\n"
    "  join korav_pcp.usuario_linha_producao ulp\n"
    "    on ulp.id_linha_producao = lp.id_linha_producao\n"
    " where e.codigo_empresa in (select ep.codigo_empresa\n"
    "                              from korav.empresas_permitidas ep\n"
    "                             where ep.usuario = trim(user))\n"
    "   and lp.ativa = 1\n"
    "   and lp.utiliza_esteira_automatizada = 1\n"
    "   and ulp.usuario = trim(user)\n";

// A text as an Oracle literal ('' inside); the empty text is NULL, as Oracle reads ''.
std::string literal(const std::string& texto) {
    std::string out = "'";
    for (char c : texto) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace

// "TODAS" stands for every line of the user: its company and weighing window are the plant's
// defaults, and the boxes then take their line from the pre-label.
std::string Q_Empresa() {
    return std::string(
               "select 0 id_linha_producao, 1 codigo_empresa, 'TODAS' descricao,\n"
               "       null codigo_almoxarifado_producao, null fornecedor_esteira_automat,\n"
               "       1 utiliza_esteira_automatizada, null id_layout_pre_etq_produto,\n"
               "       null layout_pre_etq_quantidade, null tipo_processo, null codigo_fabrica,\n"
               "       null desativar_controle_pc_produz, null permite_selecionar_op,\n"
               "       null lote_abate_etiqueta_op_destino, null informar_qtde_pecas,\n"
               "       null possui_etapas_producao, null localiza_op_said_prod_codbarra,\n"
               "       null identifica_produto_produzir, null permite_alt_dt_impres_sd_prd,\n"
               "       null id_layout_etq_entrada_desossa, null id_layout_pre_etq_erro,\n"
               "       1 imprime_etiqueta_erro, 7000 timeout_pesagem, null host_automatizacao,\n"
               "       null port_automatizacao\n"
               "  from dual\n"
               "union\n"
               "select lp.id_linha_producao, lp.codigo_empresa, lp.descricao,\n"
               "       lp.codigo_almoxarifado_producao, lp.fornecedor_esteira_automat,\n"
               "       lp.utiliza_esteira_automatizada, lp.id_layout_pre_etq_produto,\n"
               "       lp.id_layout_pre_etq_quantidade layout_pre_etq_quantidade,\n"
               "       lp.tipo_processo, lp.codigo_fabrica, lp.desativar_controle_pc_produz,\n"
               "       lp.permite_selecionar_op, lp.lote_abate_etiqueta_op_destino,\n"
               "       lp.informar_qtde_pecas, lp.possui_etapas_producao,\n"
               "       lp.localiza_op_said_prod_codbarra, lp.identifica_produto_produzir,\n"
               "       lp.permite_alt_dt_impres_sd_prd, lp.id_layout_etq_entrada_desossa,\n"
               "       lp.id_layout_pre_etq_erro, lp.imprime_etiqueta_erro, lp.timeout_pesagem,\n"
               "       lp.host_automatizacao, lp.port_automatizacao\n") +
           kLinhasDoUsuario + " order by descricao";
}

// The day's station rows: boxes whose pre-label names a product (with their lot entry when they
// were booked), then every other row (unknown serials, failures before the pre-label was read).
// A line of 0 shows every line; a row without a line counts as line 0. A chosen line's text reads
// only that line's rows, through the line's index, not the whole plant's day once a box.
std::string MainTable(bool umaLinha) {
    const std::string linha = umaLinha ? "   and pa.id_linha_producao = :id_linha_producao\n"
                                       : "   and (:id_linha_producao = 0 or "
                                         "nvl(pa.id_linha_producao, 0) = :id_linha_producao)\n";
    // Only the newest rows the grid shows (:linhas), taken newest first in the order of the
    // (line, day, id) index: the cost of a refresh stays that of one page however many boxes the
    // day has. One pass with outer joins: a row without a product shows its serial and nothing
    // of a product; the lot entries are read for the page's rows only.
    return "select g.id_producao_automatica, g.id_pre_etiqueta, g.id_linha_producao,\n"
           "       g.data_criacao, g.mensagem, le.data_etiqueta,\n"
           "       nvl(le.id_tabela_pcp, g.id_tabela_pcp) op, le.numero_caixa,\n"
           "       le.peso + decode(nvl(g.tara_producao, 0), 0, le.tara_total, g.tara_producao) "
           "peso,\n"
           "       decode(nvl(g.tara_producao, 0), 0, le.tara_total, g.tara_producao) tara,\n"
           "       case when g.sequencial_produto is null then null\n"
           "            else nvl(le.peso, g.peso_liquido) end peso_liquido,\n"
           "       g.codigo_produto, g.descproduto, le.quantidade qtd_pecas\n"
           "  from (\n"
           "select pa.id_producao_automatica, to_char(pa.id_pre_etiqueta) id_pre_etiqueta,\n"
           "       pa.id_linha_producao, pa.data_criacao, pa.mensagem_erro mensagem,\n"
           "       pa.id_tabela_pcp, pa.id_lote_entrada, pe.peso_liquido, p.sequencial_produto,\n"
           "       p.tara_producao, p.codigo_produto, p.descricao descproduto\n"
           "  from korav_pcp.producao_automatica pa\n"
           "  left join korav_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta\n"
           "  left join korav_ven.produto p on p.sequencial_produto = pe.sequencial_produto\n"
           " where pa.data_criacao >= trunc(:data_criacao)\n"
           "   and pa.data_criacao < trunc(:data_criacao) + 1\n" +
           linha +
           "   and (p.sequencial_produto is null or pa.origem_automatica = 1)\n"
           " order by pa.data_criacao desc, pa.id_producao_automatica desc\n"
           " fetch first :linhas rows only\n"
           ") g\n"
           "  left join korav_pcp.lote_entrada le on le.id_lote_entrada = g.id_lote_entrada\n"
           "                                     and g.sequencial_produto is not null\n"
           " order by g.id_producao_automatica desc";
}

// The line's processes weighed by hand at the output, in their order on the line.
std::string Q_Processo() {
    return "select lpp.id_linha_producao, lpp.id_processo, lpp.sequencia,\n"
           "       lpp.codigo_almoxarifado, pr.descricao, pr.pesagem_saida, pr.agrupar,\n"
           "       pr.possui_processo_irmao\n"
           "  from korav_pcp.linha_producao_processo lpp\n"
           "  join korav_pcp.processo pr on pr.id_processo = lpp.id_processo\n"
           " where lpp.id_linha_producao = :id_linha_producao\n"
           "   and pr.pesagem_saida = 'M'\n"
           " order by lpp.sequencia";
}

// The company's production parameters; hora_transacao is the server's clock as "HH24:MI", so the
// production day is decided by the server and not by the workstation.
std::string Q_Parametros() {
    return "select p.codigo_empresa, p.producao, p.reprocessamento, p.reclassificacao,\n"
           "       p.hora_inicio_dia, to_char(sysdate, 'HH24:MI') hora_transacao,\n"
           "       p.tara_carretilha, p.tara_gancheira, p.id_tabela_pcp,\n"
           "       p.utiliza_controle_producao, p.informar_layout_reprocesso,\n"
           "       pne.formato_numero_caixa, pne.imprime_empresa, e.sif, pec.habilitado_ue\n"
           "  from korav_pcp.parametros p\n"
           "  join korav_fis.empresa e on e.codigo_empresa = p.codigo_empresa\n"
           "  left join korav_pcp.parametro_numero_etiqueta pne\n"
           "    on pne.codigo_empresa = p.codigo_empresa\n"
           "  left join korav_pec.parametros pec on pec.codigo_empresa = p.codigo_empresa\n"
           " where p.codigo_empresa = :codigo_empresa";
}

// The workstation's scale parameters for its default scale item: item values override the
// header's, the scale model fills the sending form where the item has none.
std::string Q_ParametrosProducao() {
    return SqlParametrizacaoPeriferico() + "\n   AND NVL(PBI.PADRAO,1) = 1";
}

// The user's Aplipack lines: a station started for "TODAS" talks to the Aplipack server when
// the user has one.
std::string Q_ValidaTodasLinhasAplipack() {
    return std::string(
               "select lp.id_linha_producao, lp.codigo_empresa, lp.descricao,\n"
               "       lp.fornecedor_esteira_automat, lp.host_automatizacao, "
               "lp.port_automatizacao,\n"
               "       lp.timeout_pesagem, lp.imprime_etiqueta_erro, lp.id_layout_pre_etq_erro\n") +
           kLinhasDoUsuario + "   and lp.fornecedor_esteira_automat = 'Aplipack'\n" +
           " order by lp.descricao";
}

// The printable table of the station's codes: no database table, one row per code (all but
// ERROR_0023, which the Aplipack link reports on its own), with how such a box's conveyor text
// looks for the codes of the reading itself.
std::string Q_ListError() {
    struct Linha {
        int numero;
        const char* descricao;  // nullptr: the stored text after the code
        const char* label1;
        const char* label2;
    };
    static const char* const kNormal1 = "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g";
    static const char* const kNormal2 = "CCCCCCCCCSSSSSSSSSSTPP%12345g";
    static const Linha kEspeciais[] = {
        {1, nullptr, "CB1_Balanza = 0000000000000000000000 Peso = 12345g",
         "0000000000000000000000%12345g"},
        {2, nullptr, "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g",
         "CCCCCCCCCSSSSSSSSSSTPP%00000g"},
        {3, nullptr, kNormal1, kNormal2},
        {4, nullptr, kNormal1, kNormal2},
        {5, nullptr, kNormal1, kNormal2},
        {6, nullptr, kNormal1, "CCCCCCCCCSSSSSSSSSSTPP"},
        {7, nullptr, kNormal1, kNormal2},
        {8, nullptr, kNormal1, kNormal2},
        {9, nullptr, kNormal1, kNormal2},
        {10, "ERROR_0010: Não leitura de quantidade de peças", kNormal1,
         "CCCCCCCCCSSSSSSSSSST00%12345g"},
        {20, "Caixa selecionada para Coleta de Amostra.", nullptr, nullptr},
        {21, "O.P já atingiu a quantidade de peso programada para este produto.", nullptr, nullptr},
    };

    std::string sql;
    for (const erros::Codigo& c : erros::todos()) {
        if (c.numero == 23) continue;
        const std::string& mensagem = *c.mensagem;
        const std::string codigo = mensagem.substr(0, 10);  // "ERROR_nnnn"
        std::string descricao = mensagem.substr(12);        // after "ERROR_nnnn: "
        std::string label1, label2;
        for (const Linha& l : kEspeciais) {
            if (l.numero != c.numero) continue;
            if (l.descricao) descricao = l.descricao;
            if (l.label1) label1 = l.label1;
            if (l.label2) label2 = l.label2;
        }
        if (!sql.empty()) sql += "union all\n";
        sql += "select " + literal(codigo) + " CODIGO, " + literal(descricao) + " DESCRICAO, " +
               literal(label1) + " LABEL1, " + literal(label2) + " LABEL2 from dual\n";
    }
    return sql + "order by CODIGO";
}

}  // namespace consultas
