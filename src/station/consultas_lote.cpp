// Statements of the export lot separation: the destination's lot settings, the lots of a product
// on a date, the pre-labels in lots with their per-lot totals, the other orders still open for the
// destination, and the writes that open, fill and close a lot and stamp a box's pre-label.
#include "station/consultas.h"

namespace consultas {

// The destination of the order item's sales order, with the item's planned quantity in kilograms
// (an item planned in units counts the product's standard net weight per box).
std::string Q_DestinoOP() {
    return "select da.ID_DESTINO_ABATE, da.sigla, da.formatacao_lote, t.id_familia,\n"
           "       da.UTILIZA_SEPARACAO_LOTE, da.CONTROLE_LOTE_POR_OP, da.QTDE_MAXIMA_KG_LOTE,\n"
           "       case when i.tipo_unidade_medida = 'P' then i.quantidade_produzir\n"
           "            else i.quantidade_produzir * p.peso_liquido end QUANTIDADE_PRODUZIR,\n"
           "       da.TEMPO_PARADA_LOTE, da.UTILIZA_COLETA_LOTE, da.COLETA_PRIMEIRA_CAIXA_LOTE,\n"
           "       da.COLETA_ULTIMA_CAIXA_LOTE, da.COLETA_ALEATORIA_CAIXA_LOTE,\n"
           "       da.QTDE_CAIXA_COLETA_LOTE\n"
           "  from korav_pcp.item_tabela_pcp i\n"
           "  join korav_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
           "  join korav_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
           "  join korav_ven.ordem_venda ov on ov.id_ordem_venda = i.id_ordem_venda\n"
           "  join korav_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
           " where i.id_tabela_pcp = :id_tabela_pcp\n"
           "   and i.sequencial_produto = :sequencial_produto\n"
           " order by i.id_item_tabela_pcp";
}

// With ID_LOTE_SEPARACAO 0: the newest lot (highest id) of the product on the date; otherwise that
// lot. The lot's date carries the production time, so the date is a day's range.
std::string Q_LoteSeparacao() {
    return "select l.ID_LOTE_SEPARACAO, l.CODIGO_EMPRESA, l.DATA_LOTE, l.SEQUENCIAL_PRODUTO,\n"
           "       l.SEQUENCIA_LOTE, l.PESO_LIMITE_LOTE, l.PESO_PRODUZIDO, l.TOTAL_AMOSTRAS,\n"
           "       l.SITUACAO\n"
           "  from korav_pcp.lote_separacao l\n"
           " where l.id_lote_separacao =\n"
           "       decode(:ID_LOTE_SEPARACAO, 0,\n"
           "              (select max(m.id_lote_separacao)\n"
           "                 from korav_pcp.lote_separacao m\n"
           "                where m.sequencial_produto = :SEQUENCIAL_PRODUTO\n"
           "                  and m.data_lote >= trunc(:DATA_LOTE)\n"
           "                  and m.data_lote < trunc(:DATA_LOTE) + 1),\n"
           "              :ID_LOTE_SEPARACAO)";
}

std::string Q_PreEtiquetaQtdAmostra() {
    return "select count(*) QTD_AMOSTRAS\n"
           "  from korav_pcp.pre_etiqueta pe\n"
           " where pe.id_lote_separacao = :ID_LOTE_SEPARACAO\n"
           "   and pe.amostra = 'S'";
}

// The newest pre-label of one product, one pre-label and one order (0 = any of them) among the
// boxes of the production day's lots (the lot's date, which may carry a time, within the day):
// newest lot first and, within it, the last box first. A box's own stamp is the server's clock,
// which leaves the production day after midnight and before the start of the day, so it never
// decides the day. Its lot's totals are taken over the lot's pre-labels of the same order. Only
// that first row is returned, the one the lot step reads: a given pre-label is read through its
// key; otherwise the day's lots are read once with their sequences and only the boxes of the
// newest ones are ranked.
std::string Q_PreEtiqueta() {
    // A lot's totals count its pre-labels of the same order.
    const std::string doLote =
        "          from korav_pcp.pre_etiqueta x\n"
        "                 where x.id_lote_separacao = r.id_lote_separacao\n"
        "                   and (x.id_tabela_pcp = :ID_TABELA_PCP or :ID_TABELA_PCP = 0)) ";
    // A pre-label (alias "@") of the product, with the product's column as given ("#"), of the
    // order.
    auto daOrdem = [](const std::string& alias, const std::string& produto) {
        std::string texto =
            "# in\n"
            "                (select pr.sequencial_produto\n"
            "                   from korav_ven.produto pr\n"
            "                  where pr.sequencial_produto = :SEQUENCIAL_PRODUTO\n"
            "                     or :SEQUENCIAL_PRODUTO = 0)\n"
            "            and (@.id_tabela_pcp = :ID_TABELA_PCP or :ID_TABELA_PCP = 0)";
        for (size_t i = texto.find_first_of("@#"); i != std::string::npos;
             i = texto.find_first_of("@#", i + 1)) {
            const std::string& por = texto[i] == '@' ? alias : produto;
            texto.replace(i, 1, por);
            i += por.size() - 1;
        }
        return texto;
    };
    // The lots of the production day holding the order's pre-labels, with their sequences, read
    // once (only when no pre-label is given).
    return "with lotes_do_dia as\n"
           " (select l.id_lote_separacao, l.sequencia_lote\n"
           "    from korav_pcp.lote_separacao l\n"
           "   where l.data_lote >= trunc(:DATA)\n"
           "     and l.data_lote < trunc(:DATA) + 1\n"
           "     and :ID_PRE_ETIQUETA = 0\n"
           "     and exists (select 1\n"
           "                   from korav_pcp.pre_etiqueta d\n"
           "                  where d.id_lote_separacao = l.id_lote_separacao\n"
           "            and " +
           daOrdem("d", "d.sequencial_produto") +
           "))\n"
           "select r.*,\n"
           "       (select sum(x.peso_liquido)\n" +
           doLote +
           "TOTAL_PESO_LIQUIDO,\n"
           "       (select max(x.sequencia_etiqueta)\n" +
           doLote +
           "ULTIMA_SEQUENCIA,\n"
           "       (select sum(nvl(x.amostra_automatica, 0))\n" +
           doLote +
           "TOTAL_AMOSTRA_AUTOMATICA,\n"
           "       (select round(sum(x.peso_liquido) / count(*), 2)\n" +
           doLote +
           "MEDIA_PESO_LIQUIDO,\n"
           "       decode(r.amostra, 'S', 'Pesagem Selecionada para Amostra', null)\n"
           "         DESCRICAO_AMOSTRA,\n"
           "       korav_pcp.pkg_lote_separacao.etiqueta_lote(r.id_lote_separacao) "
           "ETIQUETA_LOTE,\n"
           "       p.CODIGO_PRODUTO, p.descricao DESCRICAO_PRODUTO,\n"
           "       to_char(r.data_criacao, 'HH24:MI:SS') HORA_CRIACAO,\n"
           "       lpad(p.codigo_produto, 9, '0') || lpad(r.id_pre_etiqueta, 10, '0') ETIQUETA\n"
           "  from (select pe.ID_PRE_ETIQUETA, pe.ID_LOTE_SEPARACAO, pe.SEQUENCIAL_PRODUTO,\n"
           "               pe.ID_TABELA_PCP, pe.ID_LINHA_PRODUCAO, pe.PESO_LIQUIDO, pe.TARA,\n"
           "               pe.PECAS, pe.SEQUENCIA_ETIQUETA, pe.AMOSTRA, pe.AMOSTRA_AUTOMATICA,\n"
           "               pe.DATA_SEPARACAO_AMOSTRA, pe.USER_SEPARACAO_AMOSTRA,\n"
           "               pe.DATA_COLETA_AMOSTRA, pe.ULTIMA_ETIQUETA_LOTE, pe.DATA_CRIACAO,\n"
           "               l.SEQUENCIA_LOTE\n"
           "          from korav_pcp.pre_etiqueta pe\n"
           "          join korav_pcp.lote_separacao l\n"
           "            on l.id_lote_separacao = pe.id_lote_separacao\n"
           "         where pe.id_pre_etiqueta =\n"
           "               case when :ID_PRE_ETIQUETA <> 0 then :ID_PRE_ETIQUETA\n"
           // The last box among the lots of the day's highest sequence (they share it): as in
           // Oracle's descending order, lots without one come first (the top is then NULL). The
           // product's "+ 0" has the boxes found through their lots, not by a pass over the day.
           "                    else (select z.id_pre_etiqueta\n"
           "                            from (select b.id_pre_etiqueta\n"
           "                                    from lotes_do_dia t\n"
           "                                    join korav_pcp.pre_etiqueta b\n"
           "                                      on b.id_lote_separacao = t.id_lote_separacao\n"
           "                                   where decode(t.sequencia_lote,\n"
           "                                          (select decode(count(*),\n"
           "                                                         count(s.sequencia_lote),\n"
           "                                                         max(s.sequencia_lote))\n"
           "                                             from lotes_do_dia s), 1, 0) = 1\n"
           "            and " +
           daOrdem("b", "b.sequencial_produto + 0") +
           "\n"
           "                                   order by b.sequencia_etiqueta desc\n"
           "                                   fetch first 1 rows only) z)\n"
           "               end\n"
           "           and l.data_lote >= trunc(:DATA)\n"
           "           and l.data_lote < trunc(:DATA) + 1\n"
           "            and " +
           daOrdem("pe", "pe.sequencial_produto") +
           ") r\n"
           "  join korav_ven.produto p on p.sequencial_produto = r.sequencial_produto";
}

// The orders of the product on the line, for the destination and the programmed date, whose lots
// are not finished yet (no last pre-label marked), with the net weight already in lots and what the
// destination's lot size still lacks.
std::string Q_BuscaOPAtiva() {
    return "select t.ID_TABELA_PCP,\n"
           "       nvl(sum(pe.peso_liquido), 0) peso_liquido,\n"
           "       nvl(max(da.qtde_maxima_kg_lote), 0) - nvl(sum(pe.peso_liquido), 0) RESTANTE\n"
           "  from korav_pcp.tabela_pcp t\n"
           "  join korav_pec.destino_abate da on da.id_destino_abate = :ID_DESTINO_ABATE\n"
           "  left join korav_pcp.pre_etiqueta pe\n"
           "    on pe.id_tabela_pcp = t.id_tabela_pcp\n"
           "   and pe.sequencial_produto = :SEQUENCIAL_PRODUTO\n"
           "   and pe.id_lote_separacao is not null\n"
           " where t.id_linha_producao = :ID_LINHA_PRODUCAO\n"
           "   and t.data_programacao = trunc(:DATA_PROGRAMACAO)\n"
           "   and exists (select 1\n"
           "                 from korav_pcp.item_tabela_pcp i\n"
           "                 join korav_ven.ordem_venda ov on ov.id_ordem_venda = "
           "i.id_ordem_venda\n"
           "                where i.id_tabela_pcp = t.id_tabela_pcp\n"
           "                  and i.sequencial_produto = :SEQUENCIAL_PRODUTO\n"
           "                  and ov.id_destino_abate = da.id_destino_abate)\n"
           "   and not exists (select 1\n"
           "                     from korav_pcp.pre_etiqueta u\n"
           "                    where u.id_tabela_pcp = t.id_tabela_pcp\n"
           "                      and u.sequencial_produto = :SEQUENCIAL_PRODUTO\n"
           "                      and u.ultima_etiqueta_lote = 1)\n"
           " group by t.id_tabela_pcp, t.prioridade\n"
           " order by t.prioridade, t.id_tabela_pcp";
}

std::string Q_InsereLoteSeparacao() {
    return "insert into korav_pcp.lote_separacao\n"
           "  (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto, sequencia_lote,\n"
           "   peso_limite_lote, peso_produzido, total_amostras, situacao)\n"
           "values\n"
           "  (:id_lote_separacao, :codigo_empresa, :data_lote, :sequencial_produto,\n"
           "   :sequencia_lote, :peso_limite_lote, :peso_produzido, :total_amostras, :situacao)";
}

std::string Q_AlteraPreEtiqueta() {
    return "update korav_pcp.pre_etiqueta\n"
           "   set PESO_LIQUIDO           = :PESO_LIQUIDO\n"
           "     , TARA                   = :TARA\n"
           "     , PECAS                  = :PECAS\n"
           "     , ID_LOTE_SEPARACAO      = :ID_LOTE_SEPARACAO\n"
           "     , DATA_CRIACAO           = :DATA_CRIACAO\n"
           "     , SEQUENCIA_ETIQUETA     = :SEQUENCIA_ETIQUETA\n"
           "     , AMOSTRA                = :AMOSTRA\n"
           "     , AMOSTRA_AUTOMATICA     = :AMOSTRA_AUTOMATICA\n"
           "     , USER_SEPARACAO_AMOSTRA = :USER_SEPARACAO_AMOSTRA\n"
           "     , DATA_SEPARACAO_AMOSTRA = :DATA_SEPARACAO_AMOSTRA\n"
           "     , ULTIMA_ETIQUETA_LOTE   = :ULTIMA_ETIQUETA_LOTE\n"
           "     , ID_TABELA_PCP          = :id_tabela_pcp\n"
           " where ID_PRE_ETIQUETA = :ID_PRE_ETIQUETA";
}

std::string FechaLoteSeparacao() {
    return " UPDATE KORAV_PCP.LOTE_SEPARACAO SET SITUACAO = 'F'\n"
           "  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ";
}

std::string AtualizaLoteSeparacao() {
    return " UPDATE KORAV_PCP.LOTE_SEPARACAO \n"
           "    SET PESO_PRODUZIDO = :PESO_PRODUZIDO\n"
           "      , SITUACAO       = :SITUACAO\n"
           "  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ";
}

// The lot a pre-label already sits in (none: no row), with what the box put there.
std::string LoteDaPreEtiqueta() {
    return " select pe.ID_LOTE_SEPARACAO, pe.PESO_LIQUIDO, pe.SEQUENCIA_ETIQUETA, pe.AMOSTRA,\n"
           "        pe.AMOSTRA_AUTOMATICA, pe.USER_SEPARACAO_AMOSTRA, pe.DATA_SEPARACAO_AMOSTRA,\n"
           "        pe.ULTIMA_ETIQUETA_LOTE, l.PESO_PRODUZIDO, l.SITUACAO\n"
           "   from korav_pcp.pre_etiqueta pe\n"
           "   join korav_pcp.lote_separacao l on l.id_lote_separacao = pe.id_lote_separacao\n"
           "  where pe.id_pre_etiqueta = :ID_PRE_ETIQUETA";
}

// The product's row, locked until the lot step's commit: stations packing the product take their
// lot one after another.
std::string TravaProdutoLote() {
    return " select p.sequencial_produto from korav_ven.produto p\n"
           "  where p.sequencial_produto = :SEQUENCIAL_PRODUTO\n"
           "    for update";
}

// The day's newest lot (of any product), locked until the lot step's commit: no two stations
// number a new lot at once. The first lot of a day has none to lock.
std::string TravaUltimoLoteDoDia() {
    return " select l.id_lote_separacao from korav_pcp.lote_separacao l\n"
           "  where l.id_lote_separacao =\n"
           "        (select max(m.id_lote_separacao)\n"
           "           from korav_pcp.lote_separacao m\n"
           "          where m.data_lote >= trunc(:data_lote)\n"
           "            and m.data_lote < trunc(:data_lote) + 1)\n"
           "    for update";
}

// The day's last lot number, over every product: the lot's date carries the production time, so
// the date is the production day's range.
std::string UltimaSequenciaLote() {
    return " select max(l.sequencia_lote) sequencia_lote from korav_pcp.lote_separacao l where "
           "l.data_lote >= trunc(:data_lote) and l.data_lote < trunc(:data_lote) + 1";
}

}  // namespace consultas
