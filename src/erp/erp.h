#pragma once
// The embedded ERP database: one SQLite file standing in for the ERP's Oracle database, with its
// six schemas, sequences, server routines and a demo plant (docs/demo-data.md).
//
// Names follow the dialect's mapping (platform/db/dialect.h): KORAV_PCP.PRE_ETIQUETA is the table
// korav_pcp__pre_etiqueta, KORAV.PKG_KORAV.GET_EMPRESA the function korav__pkg_korav__get_empresa,
// KORAV_PCP.SQ_LOTE_ENTRADA the row korav_pcp__sq_lote_entrada of oracle_sequences.
//
// Errors raise db::Error carrying the engine's message.
#include <string>

struct sqlite3;

namespace db {
class Database;
}

namespace erp {

// Registers every ERP server routine on the connection (and the dialect's built-ins first). The
// routines keep per-connection state (the session's company, its NLS settings, its role and its
// pending accounting inconsistencies); calling this again on the same connection keeps it.
void registerRoutines(sqlite3* db);

// Makes a new database file with the schema and the demo data; the application role KORAV_USER
// gets rolePassword (kept only as a salted SHA-256). Raises db::Error when the file already
// exists or anything fails; a file it started is removed again. With plantLines the demo
// carries that many plant lines (loadPlant).
void createDatabase(const std::string& path, const std::string& rolePassword,
                    int plantLines = 0);

// Opens an existing database file (WAL journal, busy timeout) with the built-ins and the
// routines registered. The caller closes it with closeDatabase.
sqlite3* openDatabase(const std::string& path);

// Closes a connection the routines ran on: the statements they keep prepared go first (the
// engine keeps a connection open while any statement of it is left). Null does nothing.
void closeDatabase(sqlite3* db);

// Creates the schema and the sequences on an empty connection (tests build small fixtures on
// :memory: with it).
void createSchema(sqlite3* db);

// Inserts the demo plant, dated from the engine's clock (SYSDATE), and the role KORAV_USER with
// rolePassword (which must not be empty).
void loadDemoData(sqlite3* db, const std::string& rolePassword);

// Moves every date of a demo database forward by the days passed since it was made (or last
// moved), so its orders and pre-labels belong to today's production. Does nothing on a database
// without demo data or when no day has passed.
void rollDemoForward(sqlite3* db);

// The plant of a packing hall on top of the demo data: `lines` Torfresma conveyor lines of
// OPERADOR, ids 101 to 100 + lines ("LINHA 101 - EMBALAGEM 01 (TORFRESMA)", the station listening
// on 127.0.0.1:9401 and up), each with its own order of the day for product 200310 and
// `boxesPerLine` fresh pre-labels (ids line * 100000 + 1 and up), and a workstation of its own,
// "ESTACAO-1nn", set up as the demo's with its own label printer. Raises db::Error when the
// database already holds them or the figures are out of range; nothing is left half made.
constexpr int kPlantMaxLines = 99;
constexpr int kPlantBoxesPerLine = 5000;  // an hour of boxes at 75 a minute, and a margin
void loadPlant(sqlite3* db, int lines, int boxesPerLine = kPlantBoxesPerLine);

// The same ERP on a PostgreSQL server (the database set to it with setServer): orafce, the six
// schemas with the same tables, sequences and demo data, the server routines in PL/pgSQL
// (routines_pg.sql) and the role KORAV_USER with rolePassword, all in one transaction. Raises
// db::Error when the server already holds the ERP or is not PostgreSQL. Without the demo (tests
// that put just the rows a case needs) the tables stay empty and no role is made. With plantLines
// the demo carries that many plant lines (loadPlant).
void createServerDatabase(db::Database& database, const std::string& rolePassword,
                          bool withDemo = true, int plantLines = 0);

}  // namespace erp
