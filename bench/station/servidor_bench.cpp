// Boxes through the Torfresma link ("LINHA 03 - ESTEIRA TORFRESMA"), send to reply with the box
// label printed to a printer sink and no label pause, on a plant with 1,000,000 station rows and
// 200,000 unused pre-labels, side by side in one run: the embedded database in a file (opened as
// the host opens it, WAL journal) and the ERP on PostgreSQL through ODBC (the private test server,
// on a Unix socket). Targets: the server's median per box within 3x of the file's and <= 10 ms.
// Without PostgreSQL or its ODBC driver the server's half says so and reports nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "planta_bench.h"
#include "support/pg_server.h"

namespace {

using bench_planta::Onde;

// The plant of box_bench.cpp on either database: `preEtiquetas` unused pre-labels of line 3 (ids
// from 1,000,000 up; their alphanumeric ids fit the server's VARCHAR2(7)) besides the station rows.
struct Planta : bench_planta::Planta {
    long proxima = 1000000;

    Planta(Onde onde, long producao, long preEtiquetas)
        : bench_planta::Planta(
              onde, producao, "LINHA 03 - ESTEIRA TORFRESMA", [=](const bench_planta::Carga& c) {
                  c.exec(
                      "insert into korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, "
                      "codigo_empresa, id_linha_producao, sequencial_produto, origem_automatica, "
                      "amostra) select 1000000 + i, 'B' || (100000 + i), 1, 3, "
                      "p.sequencial_produto, 1, 'N' from " +
                      c.serie(0, preEtiquetas - 1) +
                      ", korav_ven__produto p where p.codigo_produto = '200310'");
              }) {}
    std::vector<double> caixas(int n) {
        return bench_planta::Planta::caixas(n, [this] {
            char leitura[64];
            std::snprintf(leitura, sizeof leitura, "000200310%010ld00004%%19850g", proxima++);
            return std::string(leitura);
        });
    }
};

// The file runs first; the server reports its median against it.
double g_medianaArquivo = 0;

void PorCaixa(benchmark::State& state) {
    const Onde onde = state.range(0) ? Onde::Servidor : Onde::Arquivo;
    if (onde == Onde::Servidor && !support::PgServer::available()) {
        std::printf("server: PostgreSQL or its ODBC driver is not installed; not measured\n");
        std::fflush(stdout);
        for (auto _ : state) state.SetLabel("PostgreSQL is not installed");
        return;
    }
    Planta planta(onde, bench_planta::Tamanho(1000000), bench_planta::Tamanho(200000));
    planta.SoltaEsteira();
    // A few boxes first: the first of a run pays for what the station caches.
    planta.caixas(int(bench_planta::Tamanho(20)));
    for (auto _ : state) {
        const std::vector<double> tempos = planta.caixas(int(bench_planta::Tamanho(300)));
        const double mediana = bench_planta::Mediana(tempos);
        state.counters["median_ms"] = mediana;
        state.counters["p90_ms"] = bench_planta::Percentil90(tempos);
        if (onde == Onde::Arquivo)
            g_medianaArquivo = mediana;
        else if (g_medianaArquivo > 0)
            state.counters["server_vs_file"] = mediana / g_medianaArquivo;
        state.SetLabel(onde == Onde::Arquivo ? "file" : "server");
    }
}
BENCHMARK(PorCaixa)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
