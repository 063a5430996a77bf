// Scale readings the decoder takes per second: the weighing window decodes the latest packet on
// every pass, so the decoder must never be what paces a weighing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "peripherals/balanca.h"

namespace {

void configura(TBalanca& b) {
    b.FPosicaoInicioPeso = 2;
    b.FTamanhoPeso = 6;
    b.FCasasDecimaisPeso = 3;
    b.FPosicaoCaracterEstabilizacao = 8;
    b.FCaracterPesoEstavel = "S";
    b.FUtilizaEstabilizacaoBalanca = 1;
}

void BM_ProcessarString(benchmark::State& state) {
    TBalanca b;
    configura(b);
    const std::vector<std::string> leituras = {" 001234S\r\n", " 001236M\r\n", " 01,240S\r\n",
                                               " 0-1240S\r\n"};
    size_t i = 0;
    for (auto _ : state) {
        b.processarString(leituras[i++ & 3]);
        benchmark::DoNotOptimize(b.FPeso);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessarString);

void BM_ProcessarStringProtocolo2(benchmark::State& state) {
    TBalanca b;
    b.FProtocoloCapturaPeso = 2;
    b.FUtilizaEstabilizacaoBalanca = 1;
    const std::vector<std::string> leituras = {"[001.234]", "[U001.236]", "[001.234]"};
    size_t i = 0;
    for (auto _ : state) {
        b.processarString(leituras[i++ % 3]);
        benchmark::DoNotOptimize(b.FPeso);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessarStringProtocolo2);

// TCP scale: cutting the stream and decoding each reading.
void BM_FluxoTcp(benchmark::State& state) {
    TBalanca b;
    configura(b);
    b.FCaracterInicioString = 2;
    b.FTamanhoBuffer = 9;
    const std::string pedaco = "\x02 001234S\r\n";
    std::string leitura;
    for (auto _ : state) {
        b.geraStringLeitura(pedaco, leitura);
        if (!leitura.empty()) b.processarString(leitura);
        benchmark::DoNotOptimize(b.FPeso);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FluxoTcp);

}  // namespace

BENCHMARK_MAIN();
