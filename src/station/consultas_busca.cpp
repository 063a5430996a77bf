// Statements of the order lookup: which production order a box is booked against, the product
// and item details, the packaging tare, the raw-material piece balance and the destination.
#include "station/consultas.h"

namespace consultas {

// The line's open orders for the product, most urgent first. With production control the order
// must have been started and be running or in set-up. The id goes out as nine digits.
std::string Q_Prioridade_OP() {
    // An :id_processo of 0 switches the process filter off; another value also drops items with no
    // process. The left join keeps a company without a parametros row: its control flag is then
    // null, nvl makes it 0, and the order passes without the started and running checks. A null
    // from visualizaOpTurno counts as 1, so it lets the order through. An item without a label
    // date is given today's, both in the output and in the sort. The FM mask removes the sign
    // blank: order 1234 leaves as text, 000001234.
    return "select to_char(t.id_tabela_pcp, 'FM000000000') id_tabela_pcp,\n"
           "       i.id_item_tabela_pcp,\n"
           "       decode(t.data_programacao, null, 1, 0) generica,\n"
           "       nvl(i.data_etiqueta, trunc(sysdate)) data_etiqueta\n"
           "  from korav_pcp.tabela_pcp t\n"
           "  join korav_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
           "  join korav_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
           "  join korav_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
           "  left join korav_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa\n"
           " where i.situacao = 'A'\n"
           "   and t.situacao = 'A'\n"
           "   and pr.codigo_produto = :codigo_produto\n"
           "   and t.id_linha_producao = :id_linha_producao\n"
           "   and (i.id_processo = :id_processo or :id_processo = 0)\n"
           "   and nvl(korav_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp,\n"
           "                                                          t.id_linha_producao,\n"
           "                                                          'I'), 1) = 1\n"
           "   and (nvl(p.utiliza_controle_producao, 0) = 0\n"
           "        or "
           "(korav_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(t.id_tabela_pcp)\n"
           "              = 'Iniciada'\n"
           "            and "
           "korav_pcp.pkg_historico_horas_tabela_pcp.situacao_historico(t.id_tabela_pcp)\n"
           "              in ('A', 'S')))\n"
           " order by t.prioridade, i.prioridade_producao, nvl(i.data_etiqueta, trunc(sysdate))";
}

// Looks at order and item status alone, with no test of process, shift or production control, so
// Q_Prioridade_OP can still return no row for the product found here. The sort is applied before
// the cut to one row: with order priority 1 holding items of priority 2 and 1, and order priority
// 2 holding an item of priority 1, the second item of the first order wins. The item id breaks
// ties, so equal priorities give the same product on each run.
std::string ProdutoDaLinha() {
    return "select pr.codigo_produto\n"
           "  from korav_pcp.tabela_pcp t\n"
           "  join korav_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
           "  join korav_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
           " where t.id_linha_producao = :id_linha_producao\n"
           "   and t.situacao = 'A'\n"
           "   and i.situacao = 'A'\n"
           " order by t.prioridade, i.prioridade_producao, i.id_item_tabela_pcp\n"
           " fetch first 1 rows only";
}

// The company's default order (in set-up when production control is on), then the orders
// scheduled for the production day. A product code "0" takes every product of those orders.
std::string Q_OrdemProducaoDefault() {
    // The constant ordem puts the default order (0) before the scheduled ones (1), whatever their
    // priorities; a reader that takes the first row gets the default when it qualifies. An order
    // that is both default and scheduled for :data comes out twice, because union all keeps
    // duplicates. Both priorities are in the select lists because the sort of a union works on its
    // output columns. The date test is an equality that includes the time of day, so :data must
    // carry the same time as data_programacao. The production control test applies to the first
    // half alone.
    return "select t.id_tabela_pcp, i.id_item_tabela_pcp,\n"
           "       decode(t.data_programacao, null, 1, 0) generica,\n"
           "       nvl(i.data_etiqueta, trunc(sysdate)) data_etiqueta,\n"
           "       0 ordem, t.prioridade, i.prioridade_producao\n"
           "  from korav_pcp.parametros p\n"
           "  join korav_pcp.tabela_pcp t on t.id_tabela_pcp = p.id_tabela_pcp\n"
           "  join korav_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
           "  join korav_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
           " where p.codigo_empresa = :codigo_empresa\n"
           "   and (pr.codigo_produto = :codigo_produto or :codigo_produto = '0')\n"
           "   and i.situacao = 'A'\n"
           "   and i.situacao not in ('C', 'P')\n"
           "   and t.situacao = 'A'\n"
           "   and t.id_linha_producao = :id_linha_producao\n"
           "   and (i.id_processo = :id_processo or :id_processo = 0)\n"
           "   and (nvl(p.utiliza_controle_producao, 0) = 0\n"
           "        or "
           "korav_pcp.pkg_historico_horas_tabela_pcp.situacao_historico(t.id_tabela_pcp)\n"
           "             = 'S')\n"
           "union all\n"
           "select t.id_tabela_pcp, i.id_item_tabela_pcp,\n"
           "       decode(t.data_programacao, null, 1, 0) generica,\n"
           "       nvl(i.data_etiqueta, trunc(sysdate)) data_etiqueta,\n"
           "       1 ordem, t.prioridade, i.prioridade_producao\n"
           "  from korav_pcp.tabela_pcp t\n"
           "  join korav_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
           "  join korav_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
           " where t.data_programacao = :data\n"
           "   and (pr.codigo_produto = :codigo_produto or :codigo_produto = '0')\n"
           "   and i.situacao = 'A'\n"
           "   and i.situacao not in ('C', 'P')\n"
           "   and t.situacao = 'A'\n"
           "   and t.id_linha_producao = :id_linha_producao\n"
           "   and (i.id_processo = :id_processo or :id_processo = 0)\n"
           " order by ordem, prioridade, prioridade_producao";
}

// The candidate orders of key list 9 that may be produced now, most urgent first, each with the
// product's item still open on it: only the most urgent item of all when the line does not let
// the operator pick the order, every item when it does.
std::string Q_OrdemProducao() {
    // The candidate numbers must stand in clausula_in under chave 9 before this runs; an empty
    // list gives no rows. Items are numbered across all candidates: order 10 (priority 1) with
    // items 101 and 102, and order 20 (priority 2) with item 201, get 1, 2 and 3. Without free
    // choice the result is 10/101 and 20 with a null item; with it, 10/101, 10/102 and 20/201.
    // That choice sits in the join condition, since in the where clause order 20 would vanish. The
    // shift test is repeated inside so that a hidden order cannot take number 1.
    return "select t.id_tabela_pcp, x.id_item_tabela_pcp, m.codigo_almoxarifado\n"
           "  from korav_pcp.tabela_pcp t\n"
           "  join korav_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
           "  left join (select io.id_tabela_pcp, io.id_item_tabela_pcp,\n"
           "                    row_number() over (order by o.prioridade, io.prioridade_producao,\n"
           "                                                io.id_item_tabela_pcp) sequencia\n"
           "               from korav_pcp.item_tabela_pcp io\n"
           "               join korav_pcp.tabela_pcp o on o.id_tabela_pcp = io.id_tabela_pcp\n"
           "               join korav_ven.produto po on po.sequencial_produto = "
           "io.sequencial_produto\n"
           "              where po.codigo_produto = :codigo_produto\n"
           "                and nvl(io.situacao, 'A') <> 'C'\n"
           "                and o.id_tabela_pcp in (select c.numero\n"
           "                                          from korav.clausula_in c\n"
           "                                         where c.chave = 9)\n"
           "                and "
           "nvl(korav_pcp.pkg_linha_producao.visualizaOpTurno(o.id_tabela_pcp,\n"
           "                                                                       "
           "o.id_linha_producao,\n"
           "                                                                       'I'), 1) = 1) "
           "x\n"
           "    on x.id_tabela_pcp = t.id_tabela_pcp\n"
           "   and (nvl(lp.permite_selecionar_op, 0) = 1 or x.sequencia = 1)\n"
           "  left join korav_ven.produto pr on pr.codigo_produto = :codigo_produto\n"
           "  left join korav_mat.material m on m.codigo_material = pr.codigo_material\n"
           " where t.id_tabela_pcp in (select c.numero from korav.clausula_in c where c.chave = "
           "9)\n"
           "   and nvl(korav_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp,\n"
           "                                                          t.id_linha_producao,\n"
           "                                                          'I'), 1) = 1\n"
           " order by t.prioridade, x.sequencia, t.id_tabela_pcp";
}

// The product with the chosen order item. Without an item (or on another origin) only the
// product's own settings come back; the item's settings win over the product's.
std::string Q_DetalhesProduto() {
    // Order and item are matched in the join condition, so an item that is not given, or belongs
    // to another order or product, leaves the product's row with null item columns. The origin is
    // then the product line's, otherwise the order's, and a mismatch with :origem returns no row.
    // The tolerance is added to the quantity: 200 with 5 percent gives 210. Validity counts from
    // the label date when calcula_validade_sobre is 'E' or null, otherwise from the slaughter
    // date: 1 March plus 30 days is 31 March. Without an item both dates are null, and so is the
    // validity.
    return "select p.sequencial_produto, p.codigo_produto, p.descricao,\n"
           "       case when i.id_item_tabela_pcp is null then l.origem else t.origem end origem,\n"
           "       p.peso_bruto, p.peso_liquido, p.tipo_classificacao, p.utiliza_gancheira,\n"
           "       p.tara_gancheira, p.tara_carretilha, p.permite_peso_padrao, "
           "p.tipo_peso_padrao,\n"
           "       p.variacao_peso_padrao_minimo, p.variacao_peso_padrao_maximo,\n"
           "       p.codigo_material, m.codigo_almoxarifado, p.id_layout_exp,\n"
           "       t.id_tabela_pcp, i.id_item_tabela_pcp, i.id_ordem_venda, i.data_producao,\n"
           "       t.operacao,\n"
           "       nvl(p.qtd_minima_pecas, 0) qtd_minima_pecas,\n"
           "       nvl(p.qtd_maxima_pecas, 0) qtd_maxima_pecas,\n"
           "       i.quantidade_produzir\n"
           "         + (i.quantidade_produzir * nvl(i.percentual_tolerancia, 0) / 100)\n"
           "         quantidade_produzir,\n"
           "       nvl(i.dias_validade, p.dias_validade) dias_validade,\n"
           "       nvl(i.tipo_unidade_medida, 'U') tipo_unidade_medida,\n"
           "       nvl(p.limite_minimo_peso, 0) limite_minimo_peso,\n"
           "       nvl(p.limite_maximo_peso, 0) limite_maximo_peso,\n"
           "       pl.numero_lote, pl.operacao_lote, i.id_parametro_lote,\n"
           "       nvl(i.id_idioma, le.id_idioma) id_idioma,\n"
           "       case when nvl(p.calcula_validade_sobre, 'E') = 'E'\n"
           "            then i.data_etiqueta + nvl(i.dias_validade, p.dias_validade)\n"
           "            else i.data_abate + nvl(i.dias_validade, p.dias_validade)\n"
           "       end data_validade,\n"
           "       i.data_etiqueta, i.data_abate, p.dias_congelamento, i.sexo,\n"
           "       ov.id_destino_abate, da.descricao destino_abate\n"
           "  from korav_ven.produto p\n"
           "  join korav_ven.linha l on l.codigo_linha = p.codigo_linha\n"
           "  join korav_mat.material m on m.codigo_material = p.codigo_material\n"
           "  left join korav_ven.layout_exp le on le.id_layout_exp = p.id_layout_exp\n"
           "  left join korav_pcp.item_tabela_pcp i\n"
           "    on i.sequencial_produto = p.sequencial_produto\n"
           "   and i.id_tabela_pcp = :ordem_producao\n"
           "   and i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
           "  left join korav_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
           "  left join korav_pcp.parametro_lote pl on pl.id_parametro_lote = i.id_parametro_lote\n"
           "  left join korav_ven.ordem_venda ov on ov.id_ordem_venda = i.id_ordem_venda\n"
           "  left join korav_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
           " where p.codigo_produto = :codigo_produto\n"
           "   and case when i.id_item_tabela_pcp is null then l.origem else t.origem end\n"
           "         = :origem";
}

// The packaging of the product: an order tare replaces the carton's weight, an item tare
// replaces the computed packaging tare.
std::string Q_Tara() {
    // An order tare of 0 counts as none and falls back to the carton's weight, but an item tare of
    // 0 is used as it stands, because nvl replaces null alone. Without an item tare, the same
    // carton figure that goes out as PESO_EMBALAGEM is subtracted from the function's result, so
    // the carton is not counted twice. With an order tare of 0.5 and a result of 1.2,
    // tara_embalagem is 0.7. TARA_TOTAL passes 0 as the order tare and so ignores it. The order is
    // reached through the item; without one, its tare is null and treated as 0.
    return "select nvl(e.utiliza_embalagem_plastica, 0) utiliza_embalagem_plastica,\n"
           "       nvl(e.peso_embalagem_plastica, 0) peso_embalagem_plastica,\n"
           "       case when nvl(t.tara_ordem, 0) <> 0 then t.tara_ordem\n"
           "            else nvl(e.peso_embalagem, 0) end PESO_EMBALAGEM,\n"
           "       nvl(i.tara_embalagem, 0) + nvl(t.tara_ordem, 0) tara_embalagem_prg,\n"
           "       nvl(i.tara_embalagem,\n"
           "           korav_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1,\n"
           "                                        nvl(t.tara_ordem, 0))\n"
           "           - case when nvl(t.tara_ordem, 0) <> 0 then t.tara_ordem\n"
           "                  else nvl(e.peso_embalagem, 0) end) tara_embalagem,\n"
           "       korav_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, 0) "
           "TARA_TOTAL\n"
           "  from korav_ven.produto p\n"
           "  left join korav_ven.embalagem e on e.codigo_embalagem = p.codigo_embalagem\n"
           "  left join korav_pcp.item_tabela_pcp i\n"
           "    on i.sequencial_produto = p.sequencial_produto\n"
           "   and i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
           "  left join korav_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
           " where p.codigo_produto = :codigo_produto";
}

// Pieces of raw material that may still leave the item's production in boxes.
std::string Q_ValidarEtiqueta() {
    // Both keys must match, so the same product under another order item has its own balance. A
    // pair unknown to saldo_peca_materia_prima gives no row, which a reader has to tell apart from
    // a row with 0 pieces left. The figure is read as stored, without a lock, and holds for the
    // moment of the query.
    return "select s.id_item_tabela_pcp, s.codigo_produto, s.quantidade_pc_entrada,\n"
           "       s.QUANTIDADE_PC_RESTANTE\n"
           "  from korav_pcp.saldo_peca_materia_prima s\n"
           " where s.codigo_produto = :CODIGO_PRODUTO\n"
           "   and s.id_item_tabela_pcp = :ID_ITEM_TABELA_PCP";
}

// The slaughter destination whose piece control applies to the box: the sales order's, or the
// domestic market's default when the item has no sales order.
std::string Q_DestinoControlePeca() {
    // The halves exclude each other: a null :ID_ORDEM_VENDA equals nothing, so the first half is
    // empty and the domestic default answers; with an order number the second half is off. The
    // parameter must therefore be bound as null when the item has no sales order, since a 0 would
    // be looked up as an order number. A sales order without a destination gives no row and does
    // not fall back to the default. When several domestic destinations of type 'D' exist, the one
    // with the lowest id comes first.
    return "select da.ID_DESTINO_ABATE, da.descricao, da.sigla, da.mercado_interno,\n"
           "       da.tipo_destino, da.UTILIZA_CONTROLE_PECA\n"
           "  from korav_pec.destino_abate da\n"
           "  join korav_ven.ordem_venda ov on ov.id_destino_abate = da.id_destino_abate\n"
           " where ov.ID_ORDEM_VENDA = :ID_ORDEM_VENDA\n"
           "union all\n"
           "select da.ID_DESTINO_ABATE, da.descricao, da.sigla, da.mercado_interno,\n"
           "       da.tipo_destino, da.UTILIZA_CONTROLE_PECA\n"
           "  from korav_pec.destino_abate da\n"
           " where :ID_ORDEM_VENDA is null\n"
           "   and da.MERCADO_INTERNO = 1\n"
           "   and da.TIPO_DESTINO = 'D'\n"
           " order by ID_DESTINO_ABATE";
}

}  // namespace consultas
