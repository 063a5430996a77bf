// Statements of the box cycle: the line and pre-label checks and the rows a box leaves.
#include "station/consultas.h"

namespace consultas {

// The box's line must be an active automated-conveyor line of a permitted company, assigned to
// the current database user.
std::string Q_LinhaProducao() {
    return "select lp.id_linha_producao, lp.codigo_empresa, lp.descricao, lp.tipo_processo,\n"
           "       lp.codigo_fabrica, lp.codigo_almoxarifado_producao,\n"
           "       lp.fornecedor_esteira_automat, lp.imprime_etiqueta_erro, lp.timeout_pesagem,\n"
           "       lp.host_automatizacao, lp.port_automatizacao, lp.id_layout_pre_etq_erro,\n"
           "       lp.desativar_controle_pc_produz, lp.permite_selecionar_op\n"
           "  from korav_pcp.linha_producao lp\n"
           "  join korav_pcp.usuario_linha_producao ulp\n"
           "    on ulp.id_linha_producao = lp.id_linha_producao\n"
           " where lp.id_linha_producao = :id_linha_producao\n"
           "   and lp.ativa = 1\n"
           "   and lp.utiliza_esteira_automatizada = 1\n"
           "   and ulp.usuario = trim(user)\n"
           "   and lp.codigo_empresa in (select ep.codigo_empresa\n"
           "                               from korav.empresas_permitidas ep\n"
           "                              where ep.usuario = trim(user))";
}

std::string PreEtiquetaDaCaixa() {
    return "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra,\n"
           "       lp.codigo_empresa\n"
           "  from korav_pcp.pre_etiqueta pe\n"
           "  join korav_pcp.linha_producao lp on lp.id_linha_producao = pe.id_linha_producao\n"
           " where pe.id_pre_etiqueta = :id_pre_etiqueta";
}

std::string CaixaJaUtilizada() {
    return " select id_lote_entrada from korav_pcp.producao_automatica\n"
           "  where id_pre_etiqueta = :id_pre_etiqueta\n"
           "  and id_lote_entrada is not null";
}

std::string NovoIdProducaoAutomatica() {
    return " select korav_pcp.sq_producao_automatica.nextval id_producao_automatica from dual";
}

std::string NovoIdLoteEntrada() {
    return " select korav_pcp.sq_lote_entrada.nextval id_lote_entrada from dual";
}

std::string Q_InsereLoteEntrada() {
    return "insert into korav_pcp.lote_entrada\n"
           "  (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso,\n"
           "   tipo_movimento, especie_movimento, data_validade, quantidade, tipo_embalagem,\n"
           "   tara_total, estorno, segunda_via, reprocessamento, reimpressao, producao, liberado,\n"
           "   codigo_almoxarifado, tara_embalagem, tara_caixa, data_etiqueta, usuario_criacao,\n"
           "   id_idioma, data_impressa, sexo, origem, nome_terminal, id_tabela_pcp,\n"
           "   id_item_tabela_pcp, id_parametro_lote, id_linha_producao, codigo_sif,\n"
           "   utiliza_processo_producao, peso_recipiente, qtde_vara, tara_total_vara,\n"
           "   id_ordem_venda, data_abate, peso_padrao_real, id_processo)\n"
           "values\n"
           "  (:id_lote_entrada, :numero_caixa, :data_producao, :sequencial_produto, :peso,\n"
           "   :tipo_movimento, :especie_movimento, :data_validade, :quantidade, :tipo_embalagem,\n"
           "   :tara_total, :estorno, :segunda_via, :reprocessamento, :reimpressao, :producao,\n"
           "   :liberado, :codigo_almoxarifado, :tara_embalagem, :tara_caixa, :data_etiqueta,\n"
           "   user, :id_idioma, :data_impressa, :sexo, :origem, :nome_terminal, :id_tabela_pcp,\n"
           "   :id_item_tabela_pcp, :id_parametro_lote, :id_linha_producao, :codigo_sif,\n"
           "   :utiliza_processo_producao, :peso_recipiente, :qtde_vara, :tara_total_vara,\n"
           "   :id_ordem_venda, :data_abate, :peso_padrao_real, :id_processo)";
}

std::string Q_InsereProducao_Automatica() {
    return "insert into korav_pcp.producao_automatica\n"
           "  (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada,\n"
           "   data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro,\n"
           "   id_tabela_pcp)\n"
           "values\n"
           "  (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada,\n"
           "   :data_producao, sysdate, user, :string_plc, :mensagem_erro, :id_tabela_pcp)";
}

}  // namespace consultas
