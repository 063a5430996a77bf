// Statements of /api/lines and of a line's boxes and lots.
#include "supervisor/consultas.h"

namespace supervisor::consultas {

std::string Relogio() {
    return "select sysdate agora, trunc(sysdate) hoje from dual";
}

// Every conveyor line of the plant, whatever user it is assigned to.
std::string Linhas() {
    return "select lp.id_linha_producao, lp.descricao, lp.fornecedor_esteira_automat\n"
           "  from korav_pcp.linha_producao lp\n"
           " where lp.utiliza_esteira_automatizada = 1\n"
           "   and lp.ativa = 1\n"
           " order by lp.id_linha_producao";
}

// Oldest refresh first: the newest row of a line is read last.
std::string EstadosDasEstacoes() {
    return "select e.id_linha_producao, e.estacao, e.estado, e.desde, e.ultima_caixa,\n"
           "       e.nome_host, e.versao, e.atualizado\n"
           "  from korav_pcp.estado_estacao e\n"
           " order by e.atualizado";
}

// One pass over the station rows created from :de to before :ate: per line and outcome (booked,
// an error code, or neither, as an exception row), the boxes, the kilograms booked, the boxes since
// :desde and the last.
std::string TotaisDoPeriodo() {
    // The lot entry's weight is read per row through its key: the period holds a few minutes'
    // rows, and a join would let a server's planner read every lot entry.
    return "select f.id_linha_producao, f.resultado, count(*) caixas, sum(nvl(f.peso, 0)) quilos,\n"
           "       sum(case when f.data_criacao >= :desde then 1 else 0 end) recentes,\n"
           "       max(f.data_criacao) ultima\n"
           "  from (select pa.id_linha_producao, pa.data_criacao,\n"
           "               case when pa.mensagem_erro = 'Gerado Lote Entrada' then 'OK'\n"
           "                    when pa.mensagem_erro like 'ERROR%'\n"
           "                    then substr(pa.mensagem_erro, 1, 10)\n"
           "                    else '-' end resultado,\n"
           "               (select le.peso from korav_pcp.lote_entrada le\n"
           "                 where le.id_lote_entrada = pa.id_lote_entrada) peso\n"
           "          from korav_pcp.producao_automatica pa\n"
           "         where pa.data_criacao >= :de\n"
           "           and pa.data_criacao < :ate) f\n"
           " group by f.id_linha_producao, f.resultado";
}

// The line's newest rows of the day with the columns of the station's grid.
std::string CaixasDaLinha() {
    return "select c.* from (\n"
           "select pa.id_producao_automatica, pa.data_criacao,\n"
           "       to_char(pa.id_pre_etiqueta) id_pre_etiqueta, p.codigo_produto,\n"
           "       p.descricao descproduto,\n"
           "       le.peso + decode(nvl(p.tara_producao, 0), 0, le.tara_total, p.tara_producao) "
           "peso,\n"
           "       decode(nvl(p.tara_producao, 0), 0, le.tara_total, p.tara_producao) tara,\n"
           "       nvl(le.peso, pe.peso_liquido) peso_liquido, le.quantidade qtd_pecas,\n"
           "       nvl(le.id_tabela_pcp, pa.id_tabela_pcp) op, le.numero_caixa,\n"
           "       pa.mensagem_erro mensagem,\n"
           "       row_number() over (order by pa.id_producao_automatica desc) ordem\n"
           "  from korav_pcp.producao_automatica pa\n"
           "  left join korav_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta\n"
           "  left join korav_ven.produto p on p.sequencial_produto = pe.sequencial_produto\n"
           "  left join korav_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada\n"
           " where pa.id_linha_producao = :id_linha_producao\n"
           "   and pa.data_criacao >= :dia\n"
           "   and pa.data_criacao < :dia + 1\n"
           ") c\n"
           " where c.ordem <= :limite\n"
           " order by c.ordem";
}

// The line's boxes of the day per 10 minutes (the slot's number from midnight, 0 to 143).
std::string CaixasPorDezMinutos() {
    return "select f.faixa, sum(f.rejeitada) rejeitadas, count(*) caixas\n"
           "  from (select to_number(to_char(pa.data_criacao, 'HH24')) * 6 +\n"
           "               trunc(to_number(to_char(pa.data_criacao, 'MI')) / 10) faixa,\n"
           "               case when pa.mensagem_erro like 'ERROR%' then 1 else 0 end rejeitada\n"
           "          from korav_pcp.producao_automatica pa\n"
           "         where pa.id_linha_producao = :id_linha_producao\n"
           "           and pa.data_criacao >= :dia\n"
           "           and pa.data_criacao < :dia + 1) f\n"
           " group by f.faixa\n"
           " order by f.faixa";
}

// The day's export lots the line's pre-labels went into, with the lot's own label text.
std::string LotesDaLinha() {
    return "select g.id_lote_separacao, g.sequencia_lote,\n"
           "       korav_pcp.pkg_lote_separacao.etiqueta_lote(g.id_lote_separacao) etiqueta,\n"
           "       g.peso_limite_lote, g.peso_produzido, g.situacao, g.caixas, g.amostras\n"
           "  from (select l.id_lote_separacao, l.sequencia_lote, l.peso_limite_lote,\n"
           "               l.peso_produzido, l.situacao, count(*) caixas,\n"
           "               sum(decode(pe.amostra, 'S', 1, 0)) amostras\n"
           "          from korav_pcp.lote_separacao l\n"
           "          join korav_pcp.pre_etiqueta pe\n"
           "            on pe.id_lote_separacao = l.id_lote_separacao\n"
           "         where l.data_lote >= :dia\n"
           "           and l.data_lote < :dia + 1\n"
           "           and pe.id_linha_producao = :id_linha_producao\n"
           "         group by l.id_lote_separacao, l.sequencia_lote, l.peso_limite_lote,\n"
           "                  l.peso_produzido, l.situacao) g\n"
           " order by g.sequencia_lote";
}

}  // namespace supervisor::consultas
