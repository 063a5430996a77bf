/*
 * Runs SELECT statements against an SQLite file opened read-only and copies the results into plain
 * vectors. rows() and texts() both go through query() and differ only in how they read a cell.
 * supplierLine() finds the line id that the two pre-label queries filter on, and their text rows
 * become PreLabel values. A failed open, prepare or step surfaces as std::runtime_error.
 */
#include "sim/demo_db.h"

#include <sqlite3.h>

#include <stdexcept>

namespace sim {

ReadOnlyDb::ReadOnlyDb(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite normally hands back a handle even when the open fails, and the reason is read
        // from it before it is closed. The destructor does not run when a constructor throws, so
        // the handle is closed here.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open " + file + ": " + msg);
    }
    // While another process holds a lock on the file, a query retries for up to 5 seconds before
    // it fails as busy.
    sqlite3_busy_timeout(db_, 5000);
}

ReadOnlyDb::~ReadOnlyDb() {
    sqlite3_close(db_);
}

template <class Row, class Cell>
std::vector<Row> ReadOnlyDb::query(const char* sql, const std::vector<Param>& params, Cell cell) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    // SQLite counts parameters from 1, so params[0] is bound to ?1.
    for (size_t i = 0; i < params.size(); ++i) {
        if (const auto* n = std::get_if<long long>(&params[i]))
            sqlite3_bind_int64(st, int(i + 1), *n);
        else
            sqlite3_bind_text(st, int(i + 1), std::get<std::string>(params[i]).c_str(), -1,
                              SQLITE_TRANSIENT);
    }
    std::vector<Row> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) row.push_back(cell(st, c));
        out.push_back(std::move(row));
    }
    // The error text is copied before the statement is finalized and thrown afterwards, so a
    // failed step does not leak the statement.
    std::string err = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    if (!err.empty()) throw std::runtime_error(err);
    return out;
}

std::vector<std::vector<long long>> ReadOnlyDb::rows(const char* sql,
                                                     const std::vector<Param>& params) {
    return query<std::vector<long long>>(sql, params, [](sqlite3_stmt* st, int c) {
        return (long long)sqlite3_column_int64(st, c);
    });
}

std::vector<std::vector<std::string>> ReadOnlyDb::texts(const char* sql,
                                                        const std::vector<Param>& params) {
    return query<std::vector<std::string>>(sql, params, [](sqlite3_stmt* st, int c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    });
}

long long supplierLine(ReadOnlyDb& db, const std::string& supplier, int port) {
    auto line = db.rows(
        "SELECT id_linha_producao FROM korav_pcp__linha_producao "
        "WHERE fornecedor_esteira_automat = ?1 "
        "ORDER BY port_automatizacao = ?2 DESC, id_linha_producao LIMIT 1",
        {supplier, (long long)port});
    if (line.empty()) throw std::runtime_error("the database has no " + supplier + " line");
    return line[0][0];
}

namespace {
std::vector<PreLabel> preLabels(ReadOnlyDb& db, const char* sql, long long line) {
    std::vector<PreLabel> out;
    for (auto& r : db.texts(sql, {line}))
        out.push_back(PreLabel{std::stoll(r[0]), r[1], std::stoll(r[2])});
    return out;
}
}  // namespace

// Booked means a production row with id_lote_entrada set; a label whose rows all lack it still
// counts as fresh.
std::vector<PreLabel> freshPreLabels(ReadOnlyDb& db, long long line) {
    return preLabels(db,
                     "SELECT p.id_pre_etiqueta, coalesce(p.id_alfa, ''), pr.codigo_produto "
                     "FROM korav_pcp__pre_etiqueta p "
                     "JOIN korav_ven__produto pr ON pr.sequencial_produto = p.sequencial_produto "
                     "WHERE p.id_linha_producao = ?1 AND coalesce(p.amostra, 'N') <> 'S' "
                     "AND NOT EXISTS (SELECT 1 FROM korav_pcp__producao_automatica a "
                     "  WHERE a.id_pre_etiqueta = p.id_pre_etiqueta "
                     "  AND a.id_lote_entrada IS NOT NULL) "
                     "ORDER BY p.id_pre_etiqueta",
                     line);
}

std::vector<PreLabel> usedPreLabels(ReadOnlyDb& db, long long line) {
    return preLabels(db,
                     "SELECT a.id_pre_etiqueta, coalesce(p.id_alfa, ''), pr.codigo_produto "
                     "FROM korav_pcp__producao_automatica a "
                     "JOIN korav_pcp__pre_etiqueta p ON p.id_pre_etiqueta = a.id_pre_etiqueta "
                     "JOIN korav_ven__produto pr ON pr.sequencial_produto = p.sequencial_produto "
                     "WHERE a.id_lote_entrada IS NOT NULL AND p.id_linha_producao = ?1 "
                     "ORDER BY a.id_producao_automatica",
                     line);
}

}  // namespace sim
