// The same primary-key lookup through the database layer (dialect translation, typed parameters,
// client-side rows) and directly on the engine's C API, side by side. Target: the layer within 2x.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

#include "../curto.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"

namespace {

// Times one primary-key lookup two ways over a single in-memory table. The first benchmark to run
// builds the shared fixture, which fills the table and hands its handle to the named database;
// both loops then walk the same ids over that connection. Setup and statement preparation for the
// direct path stay outside its timed loop.
const int kRows = int(bench_curto::Tamanho(100000));

struct Fixture {
    db::Database database{"Data_Base"};
    sqlite3* handle = nullptr;
    Fixture() {
        sqlite3_open(":memory:", &handle);
        db::dialect::installBuiltins(handle);
        // The trailing begin keeps all the inserts in one transaction, ended by the commit below,
        // instead of one per row.
        sqlite3_exec(handle,
                     "create table korav_pcp__pre_etiqueta (id_pre_etiqueta number primary key, "
                     "sequencial_produto number, peso_liquido number, data_utilizacao date);"
                     "begin;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* ins;
        sqlite3_prepare_v2(handle, "insert into korav_pcp__pre_etiqueta values (?, ?, ?, ?)", -1,
                           &ins, nullptr);
        for (int i = 1; i <= kRows; ++i) {
            sqlite3_bind_int(ins, 1, i);
            sqlite3_bind_int(ins, 2, i % 50);
            sqlite3_bind_double(ins, 3, 10 + (i % 7) * 0.25);
            sqlite3_bind_double(ins, 4, 46371.5);
            sqlite3_step(ins);
            // A stepped statement must be reset before its parameters can be bound again.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(handle, "commit", nullptr, nullptr, nullptr);
        database.adopt(handle);
    }
    ~Fixture() {
        database.close();
        sqlite3_close(handle);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LookupThroughLayer(benchmark::State& state) {
    fixture();
    db::Query q("Data_Base");
    // The dotted name here reaches the table created as korav_pcp__pre_etiqueta; the direct query
    // must spell that stored name itself.
    q.setSql(
        "select sequencial_produto, peso_liquido, data_utilizacao from korav_pcp.pre_etiqueta "
        "where id_pre_etiqueta = :id");
    int id = 1;
    for (auto _ : state) {
        q.param("id").setAsFloat(id);
        q.open();
        benchmark::DoNotOptimize(q.fieldByName("peso_liquido").asFloat());
        // Ids wrap within 1..kRows, so every lookup finds a row: with 1000 rows, 999 gives 1000
        // and 1000 gives 1.
        id = id % kRows + 1;
    }
}
BENCHMARK(BM_LookupThroughLayer);

void BM_LookupDirectCApi(benchmark::State& state) {
    sqlite3* h = fixture().handle;
    sqlite3_stmt* st;
    sqlite3_prepare_v2(h,
                       "select sequencial_produto, peso_liquido, data_utilizacao from "
                       "korav_pcp__pre_etiqueta where id_pre_etiqueta = ?",
                       -1, &st, nullptr);
    int id = 1;
    for (auto _ : state) {
        // Bound as a double to match setAsFloat in the layer's loop.
        sqlite3_bind_double(st, 1, id);
        while (sqlite3_step(st) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_double(st, 1));
        sqlite3_reset(st);
        id = id % kRows + 1;
    }
    // An unfinalized statement would make the fixture's sqlite3_close fail as busy.
    sqlite3_finalize(st);
}
BENCHMARK(BM_LookupDirectCApi);

}  // namespace

BENCHMARK_MAIN();
