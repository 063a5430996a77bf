// The processor a weighing window costs: a 7-second window on the station's serial scale while
// the scale sends 10 frames a second. Target: <= 10% of a core.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "../curto.h"
#include "erp/erp.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"
#include "support/pty.h"

namespace {

// CPU time of the whole process, summed over its threads, so the window's thread, the weighing and
// the simulated scale's sender all count. Only the difference between two calls is used.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

void JanelaDePesagem(benchmark::State& state) {
    support::Pty leitor, balanca;
    setenv("ClientName", "ESTACAO-DEMO", 1);
    // The port paths go into the environment before the settings reload and before the window is
    // built.
    setenv("KORAV_PORTS_COM3", leitor.slavePath().c_str(), 1);
    setenv("KORAV_PORTS_COM4", balanca.slavePath().c_str(), 1);
    settings::reload();
    sqlite3* handle = nullptr;
    sqlite3_open(":memory:", &handle);
    erp::registerRoutines(handle);
    erp::createSchema(handle);
    erp::loadDemoData(handle, "BENCH1");
    db::dialect::setSessionUser(handle, "OPERADOR");
    db::Database database("Data_Base");
    database.adopt(handle);
    ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
    {
        // The inner scope destroys the window before the database under it is closed.
        TF_ProducaoAutomatizada janela;
        janela.show();
        QCoreApplication::processEvents();
        janela.DBLookupComboBox1->setCurrentIndex(
            janela.DBLookupComboBox1->findText("LINHA 04 - LEITOR SERIAL E BALANÇA"));
        QCoreApplication::processEvents();
        auto thread = std::make_shared<TThreadLeitura>(&janela);  // devices open, not started
        thread->vLimite = bench_curto::Curto() ? 700 : 7000;      // a few frames in the short mode
        for (auto _ : state) {
            std::atomic<bool> fim{false};
            std::thread balancaEnvia([&] {
                while (!fim) {
                    // The literal is split because a hex escape takes every hex digit after it:
                    // joined, \x02 would swallow the 006000.
                    balanca.write(
                        "\x02"
                        "006000 E\x03");
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
            std::string resultado;
            // Set after resultado is written; resultado itself is a plain string, read only once
            // the thread is joined.
            std::atomic<bool> pesou{false};
            const double cpu0 = cpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            std::thread pesagem([&] {
                resultado = thread->Pesagem("000300501000004001100010%");
                pesou = true;
            });
            // The UI thread serves the scale's packets (a timer wakes it to see the end).
            QTimer relogio;
            // Setting pesou posts no event, so without these ticks the wait below could sleep on
            // after the weighing ends. They can add up to about 50 ms to the measured time.
            relogio.start(50);
            while (!pesou) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            pesagem.join();
            const double parede =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Read before the sender is stopped, so waiting for its last sleep stays out of both
            // figures.
            const double cpu = cpuSeconds() - cpu0;
            fim = true;
            balancaEnvia.join();
            // For example, 0.35 s of CPU over a 7 s window gives 5.
            state.counters["cpu_pct_of_core"] = 100.0 * cpu / parede;
            state.counters["window_s"] = parede;
            // A window that took no weight would look cheap, so the 006000 frame must come back as
            // 6000g.
            if (resultado.find("6000g") == std::string::npos)
                state.SkipWithError(("no weight: " + resultado).c_str());
        }
        thread->DesconectarThread();
    }
    ui::setAnswerer(nullptr);
    database.close();
    erp::closeDatabase(handle);
}
BENCHMARK(JanelaDePesagem)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
