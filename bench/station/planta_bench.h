#pragma once
// A demo plant (in memory, in a file or on the server) with a started station on one of its
// Torfresma lines, for the box benchmarks: the supplier's system sends boxes from its own thread
// and times each reply.
#include <sqlite3.h>

#include <QApplication>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../curto.h"
#include "erp/erp.h"
#include "labels/gera_etiqueta_producao.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/ui/messagebox.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"
#include "support/pg_erp.h"

namespace bench_planta {

using bench_curto::Tamanho;

inline void Exec(sqlite3* h, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", err ? err : "?");
        std::abort();
    }
}

inline double Mediana(std::vector<double> tempos) {
    if (tempos.empty()) return 0;
    std::sort(tempos.begin(), tempos.end());
    return tempos[tempos.size() / 2];
}

inline double Percentil90(std::vector<double> tempos) {
    if (tempos.empty()) return 0;
    std::sort(tempos.begin(), tempos.end());
    return tempos[tempos.size() * 9 / 10];
}

// With KORAV_PERFIL set, the embedded engine's time per statement text over a plant's life, from
// its first step to its reset, printed when the plant goes, the costliest first (statements run
// inside a routine count twice: alone and inside their caller).
struct Perfil {
    std::mutex trava;
    std::map<void*, std::chrono::steady_clock::time_point> inicio;
    std::map<std::string, std::pair<long, double>> porTexto;  // runs, ms

    static int registra(unsigned evento, void* contexto, void* stmt, void*) {
        auto* p = static_cast<Perfil*>(contexto);
        const auto agora = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> l(p->trava);
        if (evento == SQLITE_TRACE_STMT) {
            p->inicio.emplace(stmt, agora);
            return 0;
        }
        auto it = p->inicio.find(stmt);
        if (it == p->inicio.end()) return 0;
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        auto& [vezes, ms] = p->porTexto[sql ? std::string(sql).substr(0, 110) : "?"];
        ++vezes;
        ms += std::chrono::duration<double, std::milli>(agora - it->second).count();
        p->inicio.erase(it);
        return 0;
    }
    void liga(sqlite3* h) {
        sqlite3_trace_v2(h, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &Perfil::registra, this);
    }
    void imprime() {
        std::vector<std::pair<double, std::string>> linhas;
        for (const auto& [texto, v] : porTexto)
            linhas.emplace_back(v.second, std::to_string(v.first) + "x " + texto);
        std::sort(linhas.rbegin(), linhas.rend());
        for (const auto& [ms, texto] : linhas)
            std::fprintf(stderr, "%9.1f ms %s\n", ms, texto.c_str());
        std::fprintf(stderr, "\n");
    }
};

// The Torfresma line `linha` linked to this machine, on a port the station picks (a statement).
inline std::string LinhaNestaMaquina(const std::string& linha) {
    return "update korav_pcp__linha_producao set port_automatizacao = 0, host_automatizacao = "
           "'127.0.0.1' where descricao = '" +
           linha + "'";
}

// Where a plant's database stands: the embedded engine in memory, the embedded engine in a file
// (opened as the host opens it, WAL journal), or the ERP on the private PostgreSQL through ODBC.
enum class Onde { Memoria, Arquivo, Servidor };

// The fixture's rows go in with statements written for the embedded engine (korav_pcp__x names,
// korav_sysdate()); on the server they run as PostgreSQL takes them (support::PgErp::exec).
struct Carga {
    Onde onde;
    sqlite3* handle;
    db::Database& database;
    void exec(const std::string& sql) const {
        if (onde == Onde::Servidor)
            support::PgErp::exec(database, sql);
        else
            Exec(handle, sql);
    }
    // The rows i = de .. ate, as the FROM item n(i).
    std::string serie(long de, long ate) const {
        if (onde == Onde::Servidor)
            return "generate_series(" + std::to_string(de) + ", " + std::to_string(ate) +
                   ") as n(i)";
        return "(with recursive s(i) as (select " + std::to_string(de) +
               " union all select i + 1 from s where i < " + std::to_string(ate) +
               ") select i from s) as n";
    }
    // SYSDATE less a number of whole days (an expression).
    std::string diasAtras(const std::string& dias) const {
        if (onde == Onde::Servidor) return "korav_sysdate() - (" + dias + ") * interval '1 day'";
        return "korav_sysdate() - (" + dias + ")";
    }
};

// The demo plant in an embedded database in memory.
inline sqlite3* DemoEmMemoria() {
    sqlite3* handle = nullptr;
    sqlite3_open(":memory:", &handle);
    erp::registerRoutines(handle);
    erp::createSchema(handle);
    erp::loadDemoData(handle, "BENCH1");
    return handle;
}

// A demo plant with `producao` station rows spread over the past year; `preparar` adds what the
// benchmark needs before the station starts on the Torfresma line `linha`.
struct Planta {
    sqlite3* handle = nullptr;
    db::Database database{"Data_Base"};
    TF_ProducaoAutomatizada* janela = nullptr;
    QTcpSocket esteira;
    Onde onde = Onde::Memoria;
    std::string pasta;  // the file's temporary folder
    std::unique_ptr<Perfil> perfil;

    Planta(long producao, const std::string& linha, const std::function<void(sqlite3*)>& preparar)
        : Planta(Onde::Memoria, producao, linha, [&](const Carga& c) {
              if (preparar) preparar(c.handle);
          }) {}

    Planta(Onde onde_, long producao, const std::string& linha,
           const std::function<void(const Carga&)>& preparar)
        : onde(onde_) {
        if (onde == Onde::Memoria) {
            handle = DemoEmMemoria();
        } else if (onde == Onde::Arquivo) {
            char modelo[] = "/tmp/korav-bench-XXXXXX";
            pasta = ::mkdtemp(modelo) ? modelo : "/tmp";
            erp::createDatabase(pasta + "/korav.db", "BENCH1");
            handle = erp::openDatabase(pasta + "/korav.db");
        } else {
            support::PgErp::connect(database, "operador");
        }
        if (handle) db::dialect::setSessionUser(handle, "OPERADOR");
        const Carga carga{onde, handle, database};
        carga.exec(LinhaNestaMaquina(linha));
        if (handle) Exec(handle, "begin");
        carga.exec(
            "insert into korav_pcp__producao_automatica (id_producao_automatica, "
            "id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_criacao, usuario_criacao, "
            "string_plc, mensagem_erro) select 10000000 + i, 3, 5000000 + i, i, " +
            carga.diasAtras("1 + i % 365") + ", 'OPERADOR', 'x', 'Gerado Lote Entrada' from " +
            carga.serie(1, producao));
        // The demo workstation prints every label to a printer sink at once, without the
        // confirmation pause (print/label_pause_ms): the figures are the station's own work.
        setenv("ClientName", "ESTACAO-DEMO", 1);
        setenv("KORAV_PRINT_LABEL_PAUSE_MS", "0", 1);
        carga.exec("update korav_pcp__parametro_balanca set porta_impressora_1 = '/dev/null'");
        if (preparar) preparar(carga);
        carga.exec("update korav_pcp__item_tabela_pcp set quantidade_produzir = 1e9");
        if (handle) Exec(handle, "commit");
        if (onde == Onde::Servidor)
            carga.exec("analyze");  // the planner's figures for the bulk rows, as a DBA keeps them
        else
            database.adopt(handle);
        if (handle && std::getenv("KORAV_PERFIL")) {
            perfil = std::make_unique<Perfil>();
            perfil->liga(handle);
        }
        ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
        janela = new TF_ProducaoAutomatizada;
        janela->show();
        // The monitor's text layout shares the cores with the station and the server.
        if (std::getenv("KORAV_SEM_MONITOR")) janela->cbMonitorar->setChecked(false);
        QCoreApplication::processEvents();
        janela->DBLookupComboBox1->setCurrentIndex(
            janela->DBLookupComboBox1->findText(QString::fromStdString(linha)));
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
        if (perfil) perfil->imprime();
        erp::closeDatabase(handle);
        if (!pasta.empty()) std::filesystem::remove_all(pasta);
    }
    // The station stopped and started again on another Torfresma line of the plant (one whose
    // link the fixture pointed at this machine, LinhaNestaMaquina); no client is connected to it.
    void TrocaLinha(const std::string& linha) {
        janela->btnInicio->click();  // stop
        QCoreApplication::processEvents();
        janela->DBLookupComboBox1->setCurrentIndex(
            janela->DBLookupComboBox1->findText(QString::fromStdString(linha)));
        QCoreApplication::processEvents();
        janela->btnInicio->click();
        if (!janela->ssServerAutomatizacao->isListening())
            std::fprintf(stderr, "the station did not start on %s\n", linha.c_str());
    }
    // The supplier's own thread connects instead of the first client.
    void SoltaEsteira() {
        esteira.abort();
        (void)QTest::qWaitFor([&] { return janela->ssServerAutomatizacao->clientCount() == 0; },
                              2000);
    }
    // The supplier's system on its own thread, as on the plant network: it sends n boxes one after
    // the other (each reading from `leitura`) and times each reply, while this (UI) thread serves
    // the window. Every box must be booked.
    // With respostas, a refused box ("400: ...") is kept there instead of ending the run; a box
    // without any reply always ends it.
    std::vector<double> caixas(int n, const std::function<std::string()>& leitura,
                               std::vector<std::string>* respostas = nullptr) {
        const quint16 porta = janela->ssServerAutomatizacao->port();
        std::vector<double> tempos;
        std::atomic<bool> fim{false};
        std::thread fornecedor([&] {
            QTcpSocket s;
            s.connectToHost("127.0.0.1", porta);
            s.waitForConnected(5000);
            for (int i = 0; i < n; ++i) {
                const std::string texto = leitura();
                auto inicio = std::chrono::steady_clock::now();
                s.write(texto.c_str());
                s.flush();
                QByteArray resposta;
                while (resposta.isEmpty() && s.waitForReadyRead(10000)) resposta += s.readAll();
                if (respostas && !resposta.isEmpty()) respostas->push_back(resposta.toStdString());
                if (!resposta.startsWith("200") && !(respostas && resposta.startsWith("400"))) {
                    std::fprintf(stderr, "unexpected reply to %s: %s\n", texto.c_str(),
                                 resposta.constData());
                    std::abort();
                }
                tempos.push_back(std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - inicio)
                                     .count());
            }
            fim = true;
            // Wakes the window's thread from its wait for events.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        // The window's thread waits for its events as the host's does: a loop that polled would
        // take a core from the station and the server on a two-core machine.
        while (!fim) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        fornecedor.join();
        return tempos;
    }
};

// `preEtiquetas` unused pre-labels of product 200310 on line 3 (ids from 1,000,000 up; their
// alphanumeric ids fit the server's VARCHAR2(7)).
inline void PreEtiquetasLinha3(const Carga& c, long preEtiquetas) {
    c.exec(
        "insert into korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, "
        "id_linha_producao, sequencial_produto, origem_automatica, amostra) select "
        "1000000 + i, 'B' || (100000 + i), 1, 3, p.sequencial_produto, 1, 'N' from " +
        c.serie(0, preEtiquetas - 1) + ", korav_ven__produto p where p.codigo_produto = '200310'");
}

// The Torfresma line 3 with `preEtiquetas` unused pre-labels besides the station rows, and good
// boxes of that product for them.
struct PlantaLinha3 : Planta {
    long proxima = 1000000;

    PlantaLinha3(Onde onde, long producao, long preEtiquetas)
        : Planta(onde, producao, "LINHA 03 - ESTEIRA TORFRESMA",
                 [=](const Carga& c) { PreEtiquetasLinha3(c, preEtiquetas); }) {}
    std::vector<double> caixas(int n) {
        return Planta::caixas(n, [this] {
            char leitura[64];
            std::snprintf(leitura, sizeof leitura, "000200310%010ld00004%%19850g", proxima++);
            return std::string(leitura);
        });
    }
};

}  // namespace bench_planta
