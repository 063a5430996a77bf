// Boxes through the Torfresma link on the export line, whose destination separates lots, side by
// side in the same run with the same product and label on a line without lot separation (line 3,
// an order with no sales order), each on a plant with 1,000,000
// station rows and 200,000 pre-labels already in lots (the last 300 of them today's, of the export
// order). Send to reply with the label's confirmation pause left out. Target: the export line's
// median per box within 1.3x of the other line's.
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
    // Every box of the export line is booked: no samples.
    Exec(h,
         "update korav_pec__destino_abate set utiliza_coleta_lote = 0 where id_destino_abate = 3");
}

// The station started on `linha` of its own plant; `n` boxes of the export product sent to it,
// from `primeira` up, after a few that prepare its statements.
std::vector<double> Caixas(const benchmark::State& state, const std::string& linha, long primeira,
                           int n) {
    using bench_planta::Tamanho;
    bench_planta::Planta planta(Tamanho(state.range(0)), linha, [&](sqlite3* h) {
        Historico(h, Tamanho(state.range(1)), Tamanho(300), n + 40);
    });
    planta.SoltaEsteira();
    long proxima = primeira;
    auto leitura = [&] {
        char texto[64];
        std::snprintf(texto, sizeof texto, "000100160%010ld00006%%14500g", proxima++);
        return std::string(texto);
    };
    planta.caixas(int(std::min(30L, Tamanho(3000))), leitura);
    return planta.caixas(n, leitura);
}

// Each line on a plant of its own, one after the other: the station's list shows the line it
// runs, so each box's refresh reads the rows of its own line.
void LoteExportacaoPorCaixa(benchmark::State& state) {
    const int n = int(bench_planta::Tamanho(300));
    for (auto _ : state) {
        const std::vector<double> exportacao = Caixas(state, kExportacao, 4000000, n);
        const std::vector<double> semLote =
            Caixas(state, "LINHA 03 - ESTEIRA TORFRESMA", 1000000, n);
        const double mExportacao = bench_planta::Mediana(exportacao);
        const double mSemLote = bench_planta::Mediana(semLote);
        state.counters["export_median_ms"] = mExportacao;
        state.counters["export_p90_ms"] = bench_planta::Percentil90(exportacao);
        state.counters["plain_median_ms"] = mSemLote;
        state.counters["plain_p90_ms"] = bench_planta::Percentil90(semLote);
        state.counters["ratio"] = mSemLote > 0 ? mExportacao / mSemLote : 0;
    }
}
BENCHMARK(LoteExportacaoPorCaixa)
    ->Args({1000000, 200000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
