// Boxes through the Torfresma link ("LINHA 03 - ESTEIRA TORFRESMA"), send to reply with the box
// label printed to a printer sink and no label pause, on a plant with 1,000,000 station rows and
// 200,000 unused pre-labels, side by side in one run: the embedded database in a file (opened as
// the host opens it, WAL journal) and the ERP on PostgreSQL through ODBC (the private test server,
// on a Unix socket). Targets: the server's median per box within 3x of the file's and <= 10 ms.
// Without PostgreSQL or its ODBC driver the server's half says so and reports nothing.
// KORAV_SEM_MONITOR=1 turns the window's monitor log off, to show its share of a box.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// One of a box's statements alone, a key read of the line, on the demo plant in memory and on the
// server: what each of the box's round trips costs before the server has any work to do for it.
void PorComando(benchmark::State& state) {
    const bool servidor = state.range(0) != 0;
    if (servidor && !support::PgServer::available()) {
        for (auto _ : state) state.SetLabel("PostgreSQL is not installed");
        return;
    }
    db::Database database{"comando"};
    if (servidor) {
        support::PgErp::connect(database, "operador");
    } else {
        database.adopt(bench_planta::DemoEmMemoria());
    }
    const std::string sql =
        "select lp.codigo_fabrica from korav_pcp.linha_producao lp "
        "where lp.id_linha_producao = :id_linha_producao";
    const std::vector<db::BoundParam> linha{
        {"ID_LINHA_PRODUCAO", db::DataType::Float, db::Value(3.0)}};
    for (int i = 0; i < 100; ++i) database.execute(sql, linha);  // prepared, plan settled
    const int n = int(bench_planta::Tamanho(5000));
    for (auto _ : state) {
        const auto inicio = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) database.execute(sql, linha);
        const std::chrono::duration<double, std::micro> us = std::chrono::steady_clock::now() - inicio;
        state.counters["us_per_statement"] = us.count() / n;
        state.SetLabel(servidor ? "server" : "memory");
    }
}
BENCHMARK(PorComando)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
