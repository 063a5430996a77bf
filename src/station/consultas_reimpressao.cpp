// The statements of a box label printed again.
#include "station/consultas.h"

namespace consultas {

// The newest lot entry with this box number that the station booked (its "Gerado Lote Entrada"
// row), with its product and the lot's number.
std::string CaixaParaReimprimir() {
    return "select le.id_lote_entrada, le.numero_caixa, le.data_producao, le.sequencial_produto,\n"
           "       le.peso, le.data_validade, le.tara_embalagem, le.tara_caixa, le.id_idioma,\n"
           "       le.id_tabela_pcp, le.id_item_tabela_pcp, le.id_linha_producao, le.data_abate,\n"
           "       le.reprocessamento, le.estorno, le.cancelado, p.codigo_produto,\n"
           "       pl.numero_lote, pa.id_pre_etiqueta\n"
           "  from korav_pcp.lote_entrada le\n"
           "  join korav_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada\n"
           "  join korav_ven.produto p on p.sequencial_produto = le.sequencial_produto\n"
           "  left join korav_pcp.parametro_lote pl on pl.id_parametro_lote = "
           "le.id_parametro_lote\n"
           " where le.numero_caixa = :numero_caixa\n"
           "   and pa.mensagem_erro = 'Gerado Lote Entrada'\n"
           " order by le.id_lote_entrada desc";
}

std::string LinhaDaEstacaoPorId() {
    return "select pa.mensagem_erro\n"
           "  from korav_pcp.producao_automatica pa\n"
           " where pa.id_producao_automatica = :id_producao_automatica";
}

}  // namespace consultas
