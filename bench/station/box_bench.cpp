// Boxes through the Torfresma link, send to reply with the box label printed to a printer sink and
// no label pause (print/label_pause_ms=0), on a plant with many production rows, side by side with
// the same run on a small plant; the processor an idle started station uses; and how soon a
// waiting reading thread takes a message. Targets: median per box <= 10 ms on top of the label
// pause (a Torfresma line at >= 74 boxes a minute with the 800 ms pause) and within 1.3x of the
// small plant, idle <= 1% of a core, a message taken <= 5 ms after it arrives.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <QApplication>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "planta_bench.h"
#include "platform/net/server.h"
#include "platform/ui/mailbox.h"

namespace {

// A demo plant with `producao` station rows spread over the past year and `preEtiquetas` unused
// pre-labels of line 3, in memory.
struct Planta : bench_planta::PlantaLinha3 {
    Planta(long producao, long preEtiquetas)
        : PlantaLinha3(bench_planta::Onde::Memoria, producao, preEtiquetas) {}
};

// The small plant runs first; the large one reports its median against it.
double g_medianaPlantaPequena = 0;

void PorCaixa(benchmark::State& state) {
    Planta planta(bench_planta::Tamanho(state.range(0)), bench_planta::Tamanho(state.range(1)));
    planta.SoltaEsteira();
    for (auto _ : state) {
        std::vector<double> tempos = planta.caixas(int(bench_planta::Tamanho(300)));
        std::sort(tempos.begin(), tempos.end());
        const double mediana = tempos[tempos.size() / 2];
        state.counters["median_ms"] = mediana;
        state.counters["p90_ms"] = tempos[tempos.size() * 9 / 10];
        if (state.range(0) == 10000)
            g_medianaPlantaPequena = mediana;
        else if (g_medianaPlantaPequena > 0)
            state.counters["vs_small_plant"] = mediana / g_medianaPlantaPequena;
    }
}
BENCHMARK(PorCaixa)
    ->Args({10000, 2000})
    ->Args({1000000, 200000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A line of /proc/self/status in kB ("VmRSS", "RssAnon", "RssFile", "RssShmem").
long StatusKb(const char* campo) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char linha[256];
    long kb = 0;
    const std::string procurado = std::string(campo) + ": %ld";
    while (std::fgets(linha, sizeof linha, f))
        if (std::sscanf(linha, procurado.c_str(), &kb) == 1) break;
    std::fclose(f);
    return kb;
}

long RssKb() {
    return StatusKb("VmRSS");
}

long Contagem(sqlite3* h, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// The soak: 50,000 boxes through the Torfresma line on a plant database in a file (as a station
// meets its database: not in its own memory, where every row booked would stay resident), labels
// to a printer sink without the pause, one box in five refused (a pre-label the plant does not
// know, a box without weight), the supplier's system connecting again every 1,000 boxes.
// Resident memory every 5,000 boxes; the figure at the end within kCrescimentoMaximo of the
// figure at box 10,000 (rss_growth_pct; over it the run fails), and exactly one station row per
// box. KORAV_SOAK_BOXES sets another number of boxes (20,000 at least).
constexpr double kCrescimentoMaximo = 5.0;  // percent

void Soak(benchmark::State& state) {
    long caixas = 50000;
    if (const char* n = std::getenv("KORAV_SOAK_BOXES")) caixas = std::max(20000L, std::atol(n));
    // The short run (CI) measures from box 1,000, once the engine's page cache (2,000 KiB, its
    // bound) has filled, to box 2,000: the same bound applies.
    const bool curto = bench_curto::Curto();
    const long total = curto ? 2000 : caixas, lote = curto ? 100 : 1000,
               passo = curto ? 500 : 5000, base = curto ? 1000 : 10000;
    bench_planta::PlantaLinha3 planta(bench_planta::Onde::Arquivo, bench_planta::Tamanho(10000),
                                      total + 10);
    planta.SoltaEsteira();
    // On a busy machine the run outlasts the station's 25-minute restart, which drops the
    // supplier's connection with a box in flight; the soak measures the boxes, not the restart.
    planta.janela->TimerThread->setInterval(24 * 3600 * 1000);
    const std::string linhasSql = "select count(*) from korav_pcp__producao_automatica";
    for (auto _ : state) {
        const long linhasAntes = Contagem(planta.handle, linhasSql);
        const long boasAntes =
            Contagem(planta.handle, linhasSql + " where mensagem_erro not like 'ERROR_%'");
        long caixa = 0, rssBase = 0, recusadas = 0;
        std::vector<std::string> respostas;
        // Touched whole now: a vector filling up during the run would count as the station's.
        std::vector<double> tempos(size_t(total), 0.0);
        size_t medidas = 0;
        while (caixa < total) {
            // A new connection of the supplier's system per lot of boxes.
            auto t = planta.bench_planta::Planta::caixas(
                int(lote),
                [&] {
                    char leitura[64];
                    const long i = caixa++;
                    if (i % 10 == 3)  // a pre-label the plant never printed
                        std::snprintf(leitura, sizeof leitura, "000200310%010ld00004%%19850g",
                                      9000000 + i);
                    else if (i % 10 == 7)  // a box without weight
                        std::snprintf(leitura, sizeof leitura, "000200310%010ld00004%%0g",
                                      planta.proxima);
                    else
                        std::snprintf(leitura, sizeof leitura, "000200310%010ld00004%%19850g",
                                      planta.proxima++);
                    return std::string(leitura);
                },
                &respostas);
            for (double ms : t)
                if (medidas < tempos.size()) tempos[medidas++] = ms;
            // Counted and let go: the run's own bookkeeping stays out of the figures.
            for (const std::string& r : respostas) recusadas += r.rfind("200", 0) != 0;
            respostas.clear();
            if (caixa % passo == 0) {
                const long rss = RssKb();
                if (caixa == base) rssBase = rss;
                // The heap's own part, the mapped files' (the engine's shared WAL index) and
                // shared memory, to tell what grows.
                std::printf("soak: box %6ld rss %ld kB (anon %ld, file %ld, shmem %ld)\n", caixa,
                            rss, StatusKb("RssAnon"), StatusKb("RssFile"), StatusKb("RssShmem"));
                std::fflush(stdout);
            }
        }
        const long rssFim = RssKb();
        const long linhas = Contagem(planta.handle, linhasSql) - linhasAntes;
        const long boas =
            Contagem(planta.handle, linhasSql + " where mensagem_erro not like 'ERROR_%'") -
            boasAntes;
        const double crescimento = 100.0 * double(rssFim - rssBase) / double(rssBase);
        std::printf("soak: %ld boxes, rss %ld kB at box %ld, %ld kB at the end (%+.1f%%)\n", total,
                    rssBase, base, rssFim, crescimento);
        std::printf("soak: rows %ld (booked %ld, refused %ld); replies 200: %ld, 400: %ld\n",
                    linhas, boas, linhas - boas, total - recusadas, recusadas);
        std::fflush(stdout);
        state.counters["rss_growth_pct"] = crescimento;
        tempos.resize(medidas);
        state.counters["median_ms"] = bench_planta::Mediana(tempos);
        if (linhas != total)
            state.SkipWithError(
                ("rows " + std::to_string(linhas) + " for " + std::to_string(total) + " boxes")
                    .c_str());
        else if (crescimento > kCrescimentoMaximo)
            state.SkipWithError(("resident memory grew " + std::to_string(crescimento) +
                                 "% from box " + std::to_string(base) + " to the end")
                                    .c_str());
    }
}
BENCHMARK(Soak)->Iterations(1)->Unit(benchmark::kSecond);

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

void EstacaoOciosa(benchmark::State& state) {
    Planta planta(1000, 100);
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        QTest::qWait(int(bench_planta::Tamanho(10000)));
        const double parede =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["cpu_pct_of_core"] = 100.0 * (cpuSeconds() - cpu0) / parede;
    }
}
BENCHMARK(EstacaoOciosa)->Iterations(1)->Unit(benchmark::kSecond);

// The reading thread sleeps on the window's mailboxes; a message set by a device event wakes it.
void MensagemTomada(benchmark::State& state) {
    ui::Signal sinal;
    ui::Mailbox caixa(sinal);
    std::atomic<bool> fim{false};
    std::atomic<long> vistas{0};
    std::string ultima;
    std::thread leitor([&] {
        while (!fim) {
            sinal.waitUntil([&] { return fim || caixa.getLocked() != ultima; });
            ultima = caixa.get();
            ++vistas;
        }
    });
    std::vector<double> atrasos;
    long n = 0;
    for (auto _ : state) {
        const long antes = vistas;
        auto t0 = std::chrono::steady_clock::now();
        caixa.set("caixa " + std::to_string(++n));
        while (vistas == antes) std::this_thread::yield();
        atrasos.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fim = true;
    sinal.notify();
    leitor.join();
    std::sort(atrasos.begin(), atrasos.end());
    state.counters["median_ms"] = atrasos[atrasos.size() / 2];
    state.counters["p99_ms"] = atrasos[atrasos.size() * 99 / 100];
}
BENCHMARK(MensagemTomada)->Iterations(500);

}  // namespace
