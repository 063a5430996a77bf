// The Oracle dialect translator: any statement text translates or raises db::Error naming what it
// cannot map, and what it translates runs on an in-memory database with the built-ins, one step
// budget per statement. Files are never touched: ATTACH, VACUUM and PRAGMA are refused.
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "platform/db/dialect.h"
#include "platform/db/value.h"

namespace {

int Autoriza(void*, int acao, const char*, const char*, const char*, const char*) {
    switch (acao) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_PRAGMA:
            return SQLITE_DENY;
        default:
            return SQLITE_OK;
    }
}

int Orcamento(void* passos) {
    return ++*static_cast<int*>(passos) > 2000;  // a recursive WITH ends here
}

// A fresh database per input, so every input runs the same way.
sqlite3* Banco() {
    sqlite3* h = nullptr;
    sqlite3_open_v2(":memory:", &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
    db::dialect::installBuiltins(h);
    sqlite3_exec(h,
                 "create table korav_pcp__pre_etiqueta (id_pre_etiqueta number primary key, "
                 "id_alfa varchar2(20), peso_liquido number, data_utilizacao date);"
                 "insert into korav_pcp__pre_etiqueta values (1, 'B1', 19.85, 46371.5);",
                 nullptr, nullptr, nullptr);
    sqlite3_limit(h, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_set_authorizer(h, Autoriza, nullptr);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string sql(reinterpret_cast<const char*>(data), size);
    db::dialect::Translation t;
    try {
        t = db::dialect::translate(sql);
        (void)db::dialect::parameterNames(sql);
    } catch (const db::Error&) {
        return 0;
    }
    sqlite3* h = Banco();
    for (const db::dialect::Statement& s : t.statements) {
        if (s.sql == "COMMIT" || s.sql == "ROLLBACK") continue;
        // VACUUM INTO writes a file: never run.
        std::string baixo = s.sql;
        for (char& c : baixo) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (baixo.find("vacuum") != std::string::npos) continue;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, s.sql.c_str(), int(s.sql.size()), &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            continue;
        }
        for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i)
            sqlite3_bind_text(st, i, "1", 1, SQLITE_STATIC);
        int passos = 0;
        sqlite3_progress_handler(h, 100, Orcamento, &passos);
        for (int linhas = 0; linhas < 100 && sqlite3_step(st) == SQLITE_ROW; ++linhas) {
        }
        sqlite3_progress_handler(h, 0, nullptr, nullptr);
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(h);
    return 0;
}
