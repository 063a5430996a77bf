// Labels paced by the printer on the Torfresma line: print/pace=status with korav-sim printer at
// 150 labels a minute (target: >= 120 boxes a minute, every label printed, where the fixed 800 ms
// pause allows 75), and the same line on a printer that never answers its host status (the fixed
// pause holds: <= 75 boxes a minute, no error row, and the log says so once).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdlib>
#include <string>

#include "planta_bench.h"
#include "support/impressora_simulada.h"

namespace {

using bench_planta::Carga;
using bench_planta::Onde;

// The Torfresma line 3 printing its box labels to `porta`, with unused pre-labels for the run.
struct PlantaImpressora : bench_planta::Planta {
    long proxima = 1000000;
    PlantaImpressora(const std::string& porta, long preEtiquetas)
        : Planta(Onde::Memoria, 1000, "LINHA 03 - ESTEIRA TORFRESMA", [=](const Carga& c) {
              bench_planta::PreEtiquetasLinha3(c, preEtiquetas);
              c.exec("update korav_pcp__parametro_balanca set porta_impressora_1 = '" + porta +
                     "'");
          }) {}
    // n boxes; the minutes they took from the first reading sent to the last reply.
    double caixas(int n) {
        const auto inicio = std::chrono::steady_clock::now();
        Planta::caixas(n, [this] {
            char leitura[64];
            std::snprintf(leitura, sizeof leitura, "000200310%010ld00004%%19850g", proxima++);
            return std::string(leitura);
        });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count() /
               60.0;
    }
    // Station rows of the run's boxes (their pre-labels are the fixture's).
    long linhas(const std::string& condicao) {
        db::Query q("Data_Base");
        q.setSql(
            "select count(*) from korav_pcp.producao_automatica where id_pre_etiqueta >= 1000000 "
            "and " +
            condicao);
        q.open();
        return q.field(0).asInteger();
    }
};

// The real pause of a real printer, paced as the run asks.
void Ritmo(const char* ritmo) {
    setenv("KORAV_PRINT_PACE", ritmo, 1);
    setenv("KORAV_PRINT_LABEL_PAUSE_MS", "800", 1);
    EsqueceImpressoras();
}

void RitmoPorStatus(benchmark::State& state) {
    support::ImpressoraSimulada impressora({"--labels-per-minute", "150"});
    if (!impressora.ok()) {
        state.SkipWithError("korav-sim printer did not start");
        return;
    }
    const int n = bench_curto::Curto() ? 8 : 150;
    PlantaImpressora planta(impressora.endereco(), n + 10);
    planta.SoltaEsteira();
    Ritmo("status");
    for (auto _ : state) {
        const double minutos = planta.caixas(n);
        state.counters["boxes_per_minute"] = n / minutos;
        state.counters["labels_printed"] = impressora.etiquetas();
        state.counters["error_rows"] = double(planta.linhas("mensagem_erro like 'ERROR%'"));
        if (impressora.etiquetas() != n) state.SkipWithError("a box label did not print");
        if (!bench_curto::Curto() && n / minutos < 120) state.SkipWithError("under 120 a minute");
    }
    setenv("KORAV_PRINT_PACE", "fixed", 1);
}
BENCHMARK(RitmoPorStatus)->Iterations(1)->Unit(benchmark::kSecond);

void ImpressoraSemStatus(benchmark::State& state) {
    support::ImpressoraSimulada impressora({"--labels-per-minute", "150"});
    if (!impressora.ok()) {
        state.SkipWithError("korav-sim printer did not start");
        return;
    }
    impressora.comando("silent on");
    const int n = bench_curto::Curto() ? 4 : 40;
    PlantaImpressora planta(impressora.endereco(), n + 10);
    planta.SoltaEsteira();
    Ritmo("status");
    for (auto _ : state) {
        const double minutos = planta.caixas(n);
        QCoreApplication::processEvents();
        const QString log = planta.janela->mmMonitorar->toPlainText();
        const int avisos = int(log.count(QString::fromUtf8("não informa seu estado")));
        state.counters["boxes_per_minute"] = n / minutos;
        state.counters["labels_printed"] = impressora.etiquetas();
        state.counters["error_rows"] = double(planta.linhas("mensagem_erro like 'ERROR%'"));
        state.counters["log_lines"] = avisos;
        if (n / minutos > 75.5) state.SkipWithError("faster than the fixed pause allows");
        if (planta.linhas("mensagem_erro like 'ERROR%'") != 0)
            state.SkipWithError("an error row on a printer that cannot answer");
        if (avisos != 1) state.SkipWithError("the log did not say it exactly once");
    }
    setenv("KORAV_PRINT_PACE", "fixed", 1);
}
BENCHMARK(ImpressoraSemStatus)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
