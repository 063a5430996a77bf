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
    bench_planta::PlantaLinha3 planta(onde, bench_planta::Tamanho(1000000),
                                      bench_planta::Tamanho(200000));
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
