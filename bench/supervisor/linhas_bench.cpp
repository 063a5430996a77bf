// GET /api/lines over HTTP on loopback on a plant of 20 lines and 1,000,000 station rows, on the
// embedded file and on PostgreSQL through ODBC (the private test server). The rows come as a busy
// plant writes them, 200 a minute (ten boxes a minute on each line) going back from now, so today
// holds what the hours since midnight hold (up to 288,000) and the rest are the days before.
// Target: p95 under 50 ms. The short mode has 10,000 rows. Without PostgreSQL or its ODBC driver
// the server's half says so.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "curto.h"
#include "supervisor/planta.h"

namespace {


// The plant's 20 lines, as the engine holds them.
std::string LinhasDoArquivo() {
    return "insert into korav_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao, "
           "ativa, utiliza_esteira_automatizada, fornecedor_esteira_automat) "
           "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20) "
           "select i, 1, 'LINHA ' || i, 1, 1, 'Torfresma' from n";
}

void PlantaNoArquivo(const std::string& caminho, long linhas) {
    sqlite3* h = nullptr;
    sqlite3_open(caminho.c_str(), &h);
    erp::registerRoutines(h);
    erp::createSchema(h);
    const long hoje = std::min(linhas, 288000L);  // the lot entries of the last day's boxes
    const std::string n = std::to_string(linhas), nh = std::to_string(hoje);
    const std::string sql =
        "begin;" + LinhasDoArquivo() +
        ";insert into korav_pcp__producao_automatica (id_producao_automatica, id_linha_producao,"
        " id_pre_etiqueta, id_lote_entrada, data_criacao, mensagem_erro, origem_automatica)"
        " with recursive n(i) as (select 1 union all select i + 1 from n where i < " + n + ")"
        " select i, i % 20 + 1, i, case when i % 10 <> 0 then i end,"
        "  korav_sysdate() - (i - 1) / 288000.0,"
        "  case when i % 10 <> 0 then 'Gerado Lote Entrada'"
        "       else 'ERROR_000' || (i / 10 % 9 + 1) || ': rejeitada' end, 1 from n;"
        "insert into korav_pcp__lote_entrada (id_lote_entrada, peso, tara_total, quantidade)"
        " with recursive n(i) as (select 1 union all select i + 1 from n where i < " + nh + ")"
        " select i, 10 + i % 7, 0.5, 4 from n where i % 10 <> 0;"
        "insert into korav_pcp__estado_estacao (estacao, id_linha_producao, estado, desde, nome_host,"
        " versao, atualizado) select 'ESTACAO-' || id_linha_producao, id_linha_producao, 'running',"
        " korav_sysdate() - 0.2, 'pc', '1', korav_sysdate() from korav_pcp__linha_producao;"
        "commit; analyze;";
    char* erro = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
        std::fprintf(stderr, "plant: %s\n", erro);
        sqlite3_free(erro);
    }
    erp::closeDatabase(h);
}

void PlantaNoServidor(db::Database& d, long linhas) {
    auto* odbc = static_cast<db::OdbcBackend*>(d.server());
    const long hoje = std::min(linhas, 288000L);  // the lot entries of the last day's boxes
    const std::string n = std::to_string(linhas), nh = std::to_string(hoje);
    odbc->executeNative(
        "insert into korav_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa,"
        " utiliza_esteira_automatizada, fornecedor_esteira_automat)"
        " select i, 1, 'LINHA ' || i, 1, 1, 'Torfresma' from generate_series(1, 20) i");
    odbc->executeNative(
        "insert into korav_pcp.producao_automatica (id_producao_automatica, id_linha_producao,"
        " id_pre_etiqueta, id_lote_entrada, data_criacao, mensagem_erro, origem_automatica)"
        " select i, i % 20 + 1, i, case when i % 10 <> 0 then i end,"
        "  date_trunc('second', localtimestamp - interval '1 day' * ((i - 1) / 288000.0)),"
        "  case when i % 10 <> 0 then 'Gerado Lote Entrada'"
        "   else 'ERROR_000' || (i / 10 % 9 + 1) || ': rejeitada' end, 1"
        " from generate_series(1, " + n + ") i");
    odbc->executeNative(
        "insert into korav_pcp.lote_entrada (id_lote_entrada, peso, tara_total, quantidade)"
        " select i, 10 + i % 7, 0.5, 4 from generate_series(1, " + nh + ") i where i % 10 <> 0");
    odbc->executeNative(
        "insert into korav_pcp.estado_estacao (estacao, id_linha_producao, estado, desde, nome_host,"
        " versao, atualizado) select 'ESTACAO-' || id_linha_producao, id_linha_producao, 'running',"
        " localtimestamp - interval '5 hours', 'pc', '1', localtimestamp from korav_pcp.linha_producao");
    odbc->executeNative("analyze");
}

void Linhas(benchmark::State& state) {
    const bool servidor = state.range(0) == 1;
    const long linhas = bench_curto::Tamanho(1000000);
    QTemporaryDir dir;
    supervisor::Origem origem;
    db::Database escritor("BENCH_SUPERVISOR");
    if (servidor) {
        if (!support::PgErp::server()) {
            std::printf("server: PostgreSQL or its ODBC driver is not installed; not measured\n");
            for (auto _ : state) state.SetLabel("PostgreSQL is not installed");
            return;
        }
        origem.servidor = {support::PgErp::connect(escritor, "postgres", false),
                           support::PgErp::server()->password()};
        PlantaNoServidor(escritor, linhas);
        escritor.close();
    } else {
        origem.arquivo = dir.filePath("planta.db").toStdString();
        PlantaNoArquivo(origem.arquivo, linhas);
    }
    supervisor::Opcoes opcoes;
    opcoes.pedidosPorSegundo = 0;
    planta::Supervisor s(origem, opcoes);
    // The first answers pay for the statements the session prepares.
    for (int i = 0; i < 3; ++i) planta::Pede(s.porta(), "/api/lines");
    std::vector<double> tempos;
    int erros = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const planta::Resposta r = planta::Pede(s.porta(), "/api/lines");
        tempos.push_back(t.nsecsElapsed() / 1e6);
        if (r.status != 200 || !r.corpo.contains("\"registradas\"")) ++erros;
    }
    if (erros) state.SkipWithError("an answer of /api/lines was not 200 with the lines");
    std::sort(tempos.begin(), tempos.end());
    state.counters["median_ms"] = tempos[tempos.size() / 2];
    state.counters["p95_ms"] = tempos[std::min(tempos.size() - 1, tempos.size() * 95 / 100)];
    state.counters["station_rows"] = double(linhas);
    state.SetLabel(servidor ? "server" : "file");
}
BENCHMARK(Linhas)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
