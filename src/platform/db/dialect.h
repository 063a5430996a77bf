#pragma once
// The ERP's Oracle dialect on the embedded engine: statements are written as Oracle takes them and
// translated, with a tokenizer, into what SQLite runs.
//
// Name mapping (the embedded ERP's schema follows it):
// clang-format off
//   schema.table              -> schema__table          (KORAV_PCP.LINHA_PRODUCAO -> korav_pcp__linha_producao)
//   schema.package.routine    -> schema__package__routine(...)   (called with () when written bare)
//   schema.routine(...)       -> schema__routine(...)
//   schema.sequence.NEXTVAL   -> korav_nextval('schema__sequence')   (CURRVAL -> korav_currval)
//   SYSDATE -> korav_sysdate(), USER -> korav_user(), a || b -> korav_concat(a, b)
//   SET ROLE r IDENTIFIED BY p -> SELECT korav_set_role('R', 'p')   (never cached)
// The schemas are KORAV, KORAV_PCP, KORAV_PEC, KORAV_VEN, KORAV_MAT and KORAV_FIS. Sequences are
// rows of oracle_sequences under the lower-case mapped name (CREATE/DROP SEQUENCE write them).
// Translations are cached by text; translate and parameterNames may run on any thread.
// clang-format on
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace db::dialect {

// A COMMIT or ROLLBACK (alone or as a block step) comes out as the text "COMMIT" / "ROLLBACK":
// the layer maps it onto its own transaction (with none open it does nothing, as in Oracle).
struct Statement {
    std::string sql;                         // SQLite text, parameters written ?1, ?2, ...
    std::vector<std::string> paramNames;     // upper-cased name of ?1, ?2, ... in order
    std::vector<bool> dateColumns;           // per select-list item: known to yield a date
                                             // (empty when the list has a * item)
    std::vector<std::string> quotedAliases;  // aliases written in double quotes (kept as written)
    // Per select-list item: the columns (engine table list, column) it yields a date through when
    // the column is a DATE (trunc(d), d + 1, nvl(d, x)); checked against the schema on prepare.
    std::vector<std::vector<std::pair<std::string, std::string>>> dateCandidates;
    // Names in WHERE, GROUP BY or HAVING that are select-list aliases of their SELECT (engine
    // table list, name): Oracle refuses them unless one of the tables has such a column.
    std::vector<std::pair<std::string, std::string>> aliasReferences;
};

struct Translation {
    std::vector<Statement> statements;  // one, or one per step of a BEGIN ... END; block (none
                                        // for BEGIN NULL; END;)
    bool isQuery = false;               // a SELECT (or WITH) that returns rows. Procedure calls
                                        // and SET ROLE are SELECTs too but not queries: step
                                        // them to the end and drop their row.
};

// Raises db::Error naming the construct when the text holds SQLite-only syntax or an Oracle
// construct the engine cannot map ("(+)", ROWNUM).
Translation translate(const std::string& oracleSql);

// Per parameter name (upper case): the SQL type its value is bound as on a server ("numeric",
// "timestamp", "text", "bytea"; empty: whatever the server reads from its place; "NULL": a NULL
// of no type, written as the literal).
using ParamTypes = std::vector<std::pair<std::string, std::string>>;

// A statement as a PostgreSQL server with orafce runs it (orafce's schema "oracle" first on the
// search path): schemas kept (KORAV_PCP.LINHA_PRODUCAO), a package routine is the function
// schema.package__routine, SCHEMA.SEQ.NEXTVAL is nextval('schema.seq'), SYSDATE the statement's
// local time in whole seconds, USER the login in upper case, '' and empty text results NULL, NVL,
// NVL2 and DECODE as COALESCE and CASE, || and CONCAT skipping NULLs, and a division never
// truncating. Parameters stay :NAME, cast to their type where the server could not tell it.
// The same refusals as translate().
struct ServerTranslation {
    std::vector<std::string> statements;  // one, or one per step of a BEGIN ... END; block
    bool isQuery = false;
    std::string secret;  // SET ROLE's password, to bind as kRolePasswordParam (never in the text)
};
inline constexpr const char* kRolePasswordParam = "KORAV$SENHA_PAPEL";
ServerTranslation translateForPostgres(const std::string& oracleSql, const ParamTypes& types);

// Parameter names (upper case, without the colon) in order of first appearance.
std::vector<std::string> parameterNames(const std::string& oracleSql);

// Registers the Oracle built-ins and facilities on a connection: NVL, DECODE, TRIM, TRUNC, ROUND,
// SUBSTR, UPPER, LOWER, RPAD, LPAD, TO_CHAR, TO_NUMBER, TO_DATE, korav_concat, korav_sysdate,
// korav_user, korav_nextval/korav_currval (over the table oracle_sequences, created when missing),
// and case-sensitive LIKE. Safe to call more than once on the same connection.
void installBuiltins(sqlite3* db);

// The session user that USER returns on this connection.
void setSessionUser(sqlite3* db, const std::string& user);
// Moves the engine's clock (SYSDATE) by a number of days on this connection; tests use it.
void setClockOffset(sqlite3* db, double days);

// The session's NLS settings, as ALTER SESSION sets them: NLS_DATE_FORMAT (default DD-MON-RR) and
// NLS_NUMERIC_CHARACTERS (decimal then group character, default ".,"). They drive TO_CHAR,
// TO_NUMBER and TO_DATE without a model, D and G, and every implicit conversion between text and
// numbers or dates. Raises db::Error for a value Oracle refuses; other names change nothing.
void setSessionNls(sqlite3* db, const std::string& name, const std::string& value);
std::string sessionNls(sqlite3* db, const std::string& name);

// A column's declared VARCHAR2 length (0: unknown, not text, or unlimited), and in *bytes
// whether it counts bytes (VARCHAR2(n), CHAR(n)) or characters (NVARCHAR2(n)); the table in
// the engine's name (korav_pcp__producao_automatica).
int64_t columnLength(sqlite3* db, const std::string& table, const std::string& column,
                     bool* bytes = nullptr);
bool isDateColumn(sqlite3* db, const std::string& table, const std::string& column);
// Whether one of the tables (a comma-separated list of engine names) has the column.
bool hasColumn(sqlite3* db, const std::string& tables, const std::string& column);

// The engine's name of an Oracle table name (KORAV_PCP.PRODUCAO_AUTOMATICA -> korav_pcp__...).
std::string engineTableName(const std::string& oracleName);

}  // namespace db::dialect
