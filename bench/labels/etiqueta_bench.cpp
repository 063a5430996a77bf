// What a box label costs the station beyond the 800 ms confirmation pause: the worker thread,
// the box's layout 101 (ZPL) read and filled from the demo plant's database, and the job sent to
// a network label printer on loopback. The reading thread waits for all of it before it answers
// the conveyor, so this is added to every box.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "erp/erp.h"
#include "labels/gera_etiqueta_producao.h"
#include "platform/db/database.h"
#include "platform/db/query.h"

namespace {

// A label printer that takes every job and closes after it.
class Impressora {
  public:
    Impressora() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        porta_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            char buf[65536];
            while (!parar_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                while (::recv(c, buf, sizeof buf, 0) > 0) {
                }
                ::close(c);
                ++etiquetas;
            }
        });
    }
    ~Impressora() {
        parar_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string endereco() const { return "tcp://127.0.0.1:" + std::to_string(porta_); }
    std::atomic<long> etiquetas{0};

  private:
    int fd_ = -1;
    int porta_ = 0;
    std::atomic<bool> parar_{false};
    std::thread thread_;
};

void BM_EtiquetaCaixaZpl(benchmark::State& state) {
    ::setenv("ClientName", "ESTACAO-DEMO", 1);
    sqlite3* handle = nullptr;
    sqlite3_open(":memory:", &handle);
    erp::registerRoutines(handle);
    erp::createSchema(handle);
    erp::loadDemoData(handle, "X1");
    db::Database database("Data_Base");
    database.adopt(handle);
    {
        db::Query q("Data_Base");
        q.setSql("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(1); END;");
        q.execSql();
    }
    db::Query caixa("Data_Base");
    caixa.setSql(
        "select min(le.numero_caixa) N from korav_pcp.lote_entrada le where le.id_linha_producao "
        "= 1");
    caixa.open();

    Impressora impressora;
    ::setenv("KORAV_PRINT_LABEL_PAUSE_MS", "0", 1);  // a printer sink needs no pause
    TEtiqueta etq;
    etq.imprimeTesteira = true;
    etq.qtdEtiquetas = 1;
    etq.numeroCaixa = caixa.fieldByName("N").asString();
    etq.idLinhaProducao = 1;
    etq.idIdioma = db::Value(14.0);
    etq.idLayoutImpressao = 101;
    etq.portaImpressora = impressora.endereco();

    for (auto _ : state) TGeraEtiquetaTesteira::CriarEtq(etq, false)->Aguardar();

    TGeraEtiquetaTesteira::AguardarTodos(std::chrono::seconds(10));
    state.counters["labels"] = double(impressora.etiquetas);
    state.SetItemsProcessed(state.iterations());
    database.close();
    erp::closeDatabase(handle);
}
BENCHMARK(BM_EtiquetaCaixaZpl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
