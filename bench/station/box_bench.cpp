// Boxes through the Torfresma link, send to reply, on a plant with many production rows, side by
// side with the same run on a small plant; the processor an idle started station uses; and how
// soon a waiting reading thread takes a message. Targets: median per box <= 5 ms and within 1.3x
// of the small plant, idle <= 1% of a core, a message taken <= 5 ms after it arrives.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <QApplication>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "erp/erp.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/net/server.h"
#include "platform/ui/mailbox.h"
#include "platform/ui/messagebox.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

namespace {

void exec(sqlite3* h, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", err ? err : "?");
        std::abort();
    }
}

// A demo plant with `producao` station rows spread over the past year and `preEtiquetas` unused
// pre-labels of line 3 (ids from 1,000,000 up).
struct Planta {
    sqlite3* handle = nullptr;
    db::Database database{"Data_Base"};
    TF_ProducaoAutomatizada* janela = nullptr;
    QTcpSocket esteira;
    long proxima = 1000000;

    Planta(long producao, long preEtiquetas) {
        sqlite3_open(":memory:", &handle);
        erp::registerRoutines(handle);
        erp::createSchema(handle);
        erp::loadDemoData(handle, "BENCH1");
        db::dialect::setSessionUser(handle, "OPERADOR");
        exec(handle,
             "update korav_pcp__linha_producao set port_automatizacao = 0, host_automatizacao = "
             "'127.0.0.1' where id_linha_producao = 3");
        exec(handle, "begin");
        exec(handle,
             "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                 std::to_string(producao) +
                 ") insert into korav_pcp__producao_automatica (id_producao_automatica, "
                 "id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_criacao, "
                 "usuario_criacao, string_plc, mensagem_erro) select 10000000 + i, 3, 5000000 + i, "
                 "i, korav_sysdate() - 1 - (i % 365), 'OPERADOR', 'x', 'Gerado Lote Entrada' from "
                 "n");
        exec(handle,
             "with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
                 std::to_string(preEtiquetas - 1) +
                 ") insert into korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, "
                 "id_linha_producao, sequencial_produto, origem_automatica, amostra) select "
                 "1000000 + i, 'B' || (1000000 + i), 1, 3, p.sequencial_produto, 1, 'N' from n, "
                 "korav_ven__produto p where p.codigo_produto = '200310'");
        exec(handle, "update korav_pcp__item_tabela_pcp set quantidade_produzir = 1e9");
        exec(handle, "commit");
        database.adopt(handle);
        ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        QCoreApplication::processEvents();
        janela->DBLookupComboBox1->setCurrentIndex(
            janela->DBLookupComboBox1->findText("LINHA 03 - ESTEIRA TORFRESMA"));
        QCoreApplication::processEvents();
        janela->btnInicio->click();
        esteira.connectToHost("127.0.0.1", janela->ssServerAutomatizacao->port());
        if (!QTest::qWaitFor([&] { return janela->ssServerAutomatizacao->clientCount() == 1; },
                             5000))
            std::fprintf(stderr, "the station took no connection\n");
    }
    ~Planta() {
        janela->close();
        delete janela;
        database.close();
        sqlite3_close(handle);
    }
    // The supplier's system on its own thread, as on the plant network: it sends n good boxes one
    // after the other and times each reply, while this (UI) thread serves the window.
    std::vector<double> caixas(int n) {
        const quint16 porta = janela->ssServerAutomatizacao->port();
        std::vector<double> tempos;
        std::atomic<bool> fim{false};
        std::thread fornecedor([&] {
            QTcpSocket s;
            s.connectToHost("127.0.0.1", porta);
            s.waitForConnected(5000);
            for (int i = 0; i < n; ++i) {
                char leitura[64];
                std::snprintf(leitura, sizeof leitura, "000200310%010ld00004%%19850g", proxima++);
                auto inicio = std::chrono::steady_clock::now();
                s.write(leitura);
                s.flush();
                QByteArray resposta;
                while (resposta.isEmpty() && s.waitForReadyRead(10000)) resposta += s.readAll();
                if (!resposta.startsWith("200")) {
                    std::fprintf(stderr, "unexpected reply: %s\n", resposta.constData());
                    std::abort();
                }
                tempos.push_back(std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - inicio)
                                     .count());
            }
            fim = true;
        });
        while (!fim) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        fornecedor.join();
        return tempos;
    }
};

void PorCaixa(benchmark::State& state) {
    Planta planta(state.range(0), state.range(1));
    planta.esteira.abort();  // the supplier's thread connects on its own
    (void)QTest::qWaitFor([&] { return planta.janela->ssServerAutomatizacao->clientCount() == 0; },
                          2000);
    for (auto _ : state) {
        std::vector<double> tempos = planta.caixas(300);
        std::sort(tempos.begin(), tempos.end());
        state.counters["median_ms"] = tempos[tempos.size() / 2];
        state.counters["p90_ms"] = tempos[tempos.size() * 9 / 10];
    }
}
BENCHMARK(PorCaixa)
    ->Args({10000, 2000})
    ->Args({1000000, 200000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
        QTest::qWait(10000);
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
