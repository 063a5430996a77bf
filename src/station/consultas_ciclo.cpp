// Statements of the box cycle: the line and pre-label checks and the rows a box leaves.
#include "station/consultas.h"

namespace consultas {

// The box's line must be an active automated-conveyor line of a permitted company, assigned to
// the current database user.
std::string Q_LinhaProducao() {
    // These conditions match kLinhasDoUsuario in consultas_janela.cpp, which fills the window's
    // line list; change both together, or the window could offer a line that this check then
    // refuses. A line that fails any one condition gives no row, so the result doesn't tell which
    // one failed.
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

// The company comes from the pre-label's line, through an inner join: a pre-label without a line
// gives no row, just like an unknown id. The line's active flag and user are not tested here;
// Q_LinhaProducao does that.
std::string PreEtiquetaDaCaixa() {
    return "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra,\n"
           "       lp.codigo_empresa\n"
           "  from korav_pcp.pre_etiqueta pe\n"
           "  join korav_pcp.linha_producao lp on lp.id_linha_producao = pe.id_linha_producao\n"
           " where pe.id_pre_etiqueta = :id_pre_etiqueta";
}

// The pre-label an Aplipack message names by its alphanumeric id.
std::string PreEtiquetaPorIdAlfa() {
    // Without the join to the line, a pre-label is found even when it has no line. The row gives
    // the numeric id_pre_etiqueta by which the other statements look up the box.
    return "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
           "  from korav_pcp.pre_etiqueta pe\n"
           " where pe.id_alfa = :vIdAlfanumerico";
}

// Only a row with a lot entry marks the pre-label as used, so a box that failed before can pass
// again. Two error rows without a lot give no row here; once a third row carries lot 500, the
// result is 500.
std::string CaixaJaUtilizada() {
    return " select id_lote_entrada from korav_pcp.producao_automatica\n"
           "  where id_pre_etiqueta = :id_pre_etiqueta\n"
           "  and id_lote_entrada is not null";
}

// Each run takes a new number, and a rollback doesn't give it back, so gaps in the ids are normal.
// Run it once per row and bind the result in Q_InsereProducao_Automatica.
std::string NovoIdProducaoAutomatica() {
    return " select korav_pcp.sq_producao_automatica.nextval id_producao_automatica from dual";
}

// Taken before the inserts because two rows need the same number: the key of the lot entry and the
// id_lote_entrada of the station row that points to it.
std::string NovoIdLoteEntrada() {
    return " select korav_pcp.sq_lote_entrada.nextval id_lote_entrada from dual";
}

// Columns and values pair by position, so a new column needs its value at the same place in both
// lists. The creating user is the database session's, not a bind. MainTable reads peso as the net
// weight and adds the tare for the gross: 20 with a tare of 1 shows as 21.
std::string Q_InsereLoteEntrada() {
    return "insert into korav_pcp.lote_entrada\n"
           "  (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso,\n"
           "   tipo_movimento, especie_movimento, data_validade, quantidade, tipo_embalagem,\n"
           "   tara_total, estorno, segunda_via, reprocessamento, reimpressao, producao, "
           "liberado,\n"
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

// A null id_lote_entrada records a box that was not booked, and CaixaJaUtilizada ignores such a
// row. data_criacao is the server's clock and decides the day under which MainTable lists the row;
// data_producao is bound separately and may be another day.
std::string Q_InsereProducao_Automatica() {
    return "insert into korav_pcp.producao_automatica\n"
           "  (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada,\n"
           "   data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro,\n"
           "   id_tabela_pcp)\n"
           "values\n"
           "  (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada,\n"
           "   :data_producao, sysdate, user, :string_plc, :mensagem_erro, :id_tabela_pcp)";
}

// The layout of the product's item on the box's order: its reprocessing layout when asked.
std::string Q_Layout_Ordem() {
    // Any value but 'S', null included, picks the normal layout. With 'S' and no reprocessing
    // layout on the item, the inner join gives no row; it doesn't fall back to the normal one. An
    // inactive layout still comes back, with its ativo for the caller to test.
    return "select le.id_layout_exp, le.ativo\n"
           "  from korav_pcp.item_tabela_pcp i\n"
           "  join korav_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
           "  join korav_ven.layout_exp le\n"
           "    on le.id_layout_exp = decode(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso,\n"
           "                                 i.id_layout_exp)\n"
           " where p.codigo_produto = :codigo_produto\n"
           "   and i.id_tabela_pcp = :id_tabela_pcp";
}

// The layout of the product's material.
std::string Q_Layout() {
    // Returns the same two columns as Q_Layout_Ordem but needs no order and knows no reprocessing.
    // A material without a layout gives no row.
    return "select le.id_layout_exp, le.ativo\n"
           "  from korav_ven.produto p\n"
           "  join korav_mat.material m on m.codigo_material = p.codigo_material\n"
           "  join korav_ven.layout_exp le on le.id_layout_exp = m.id_layout_exp\n"
           " where p.codigo_produto = :CODIGO_PRODUTO";
}

// Reads the station's header row, found by company and station together; the scales hang below
// that header as items, read by Q_Balanca and Q_ListaBalanca.
std::string Q_ParametrosPLC() {
    return "select plc_comunicacao, plc_tag_server, plc_tag_identificador, plc_tag_read_item1,\n"
           "       plc_tag_write_item1\n"
           "  from korav_pcp.parametro_balanca\n"
           " where codigo_empresa = :codigo_empresa\n"
           "   and estacao = :estacao";
}

// The station's default scale items; INDICE is the 0-based rank of the item's port key (serial
// port, or address:port) among the distinct keys of the station's items.
std::string Q_Balanca() {
    // The rank is taken over all the station's items before the default filter: with keys COM1,
    // COM3 and one network scale, a default on COM3 gets 1 even if it is the only row. Items
    // sharing a port share its rank. Null ports sort last, so network scales follow the serial
    // ones. The key expression stands in three places that must stay identical, or the join finds
    // no rank; an item with neither port nor address keeps a null INDICE.
    return "select b.descricao_balanca, pb.id_balanca, pb.id_parametro_balanca_item, pb.porta,\n"
           "       pb.id_parametro_balanca, k.indice, pb.padrao, p.codigo_empresa,\n"
           "       b.nome_modelo_balanca\n"
           "  from korav_pcp.parametro_balanca_item pb\n"
           "  join korav_pcp.balanca b on b.id_balanca = pb.id_balanca\n"
           "  join korav_pcp.parametro_balanca p on p.id_parametro_balanca = "
           "pb.id_parametro_balanca\n"
           "  left join (select c.id_parametro_balanca, c.chave,\n"
           "                    row_number() over (partition by c.id_parametro_balanca\n"
           "                                       order by c.porta, c.ip_porta, c.ip) - 1 indice\n"
           "               from (select pbi.id_parametro_balanca,\n"
           "                            nvl(pbi.porta, pbi.ip || case when pbi.ip_porta is not "
           "null\n"
           "                                                        then ':' || pbi.ip_porta\n"
           "                                                        else null end) chave,\n"
           "                            min(pbi.porta) porta, min(pbi.ip_porta) ip_porta,\n"
           "                            min(pbi.ip) ip\n"
           "                       from korav_pcp.parametro_balanca_item pbi\n"
           "                      group by pbi.id_parametro_balanca,\n"
           "                               nvl(pbi.porta, pbi.ip || case when pbi.ip_porta is not "
           "null\n"
           "                                                           then ':' || pbi.ip_porta\n"
           "                                                           else null end)) c) k\n"
           "    on k.id_parametro_balanca = pb.id_parametro_balanca\n"
           "   and k.chave = nvl(pb.porta, pb.ip || case when pb.ip_porta is not null\n"
           "                                          then ':' || pb.ip_porta else null end)\n"
           " where pb.padrao = 1\n"
           "   and p.codigo_empresa = :CODIGO_EMPRESA\n"
           "   and p.estacao = :NOME_ESTACAO\n"
           " order by pb.padrao desc";
}

// The station's scale ports, one row per port, in port order.
std::string Q_ListaBalanca() {
    // Grouping comes before numbering, so two items on COM1 and one on COM3 give 0 and 1, the
    // ranks Q_Balanca gives those serial ports. Items without a serial port fall into one last row
    // with a null porta. The lowest item id stands for each port, default or not.
    return "select row_number() over (order by pbi.porta) - 1 indice, pbi.porta,\n"
           "       min(pbi.id_parametro_balanca_item) id_parametro_balanca_item\n"
           "  from korav_pcp.parametro_balanca_item pbi\n"
           "  join korav_pcp.parametro_balanca p on p.id_parametro_balanca = "
           "pbi.id_parametro_balanca\n"
           " where p.codigo_empresa = :CODIGO_EMPRESA\n"
           "   and p.estacao = :NOME_ESTACAO\n"
           " group by pbi.porta\n"
           " order by pbi.porta";
}

}  // namespace consultas
