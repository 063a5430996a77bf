// korav-sql: runs one statement in the ERP's dialect on a database file, through the station's own
// database layer, or creates a new embedded ERP database with the demo data.
#include <sqlite3.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "erp/erp.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/odbc.h"
#include "platform/db/query.h"
#include "platform/i18n/format.h"
#include "platform/log/log.h"
#include "platform/settings/settings.h"
#include "platform/version/version.h"

namespace {

// Returns the exit code 2, so callers can write "return usage()"; failures while running exit with
// 1 instead.
int usage() {
    std::fprintf(
        stderr,
        "usage: korav-sql --db FILE --init\n"
        "       korav-sql --db FILE --init-plant LINES\n"
        "       korav-sql --db FILE --roll-demo\n"
        "       korav-sql --db FILE \"STATEMENT\"\n"
        "       korav-sql --odbc CONNECTION --init\n"
        "       korav-sql --odbc CONNECTION --init-plant LINES\n"
        "       korav-sql --odbc CONNECTION \"STATEMENT\"\n"
        "       korav-sql --version\n"
        "Without --db or --odbc the settings' database/odbc is used, else database/file; a "
        "server's\n"
        "password comes from database/password (or KORAV_DATABASE_PASSWORD).\n"
        "--init-plant makes the demo with LINES packing lines more (1 to 99): Torfresma lines\n"
        "101 and up, each with its order of the day and an hour of fresh pre-labels.\n"
        "--roll-demo moves the dates of a demo database forward to today's production.\n"
        "A query prints a header line and one tab-separated line per row; other statements\n"
        "print the number of rows affected. Errors go to stderr with exit code 1.\n");
    return 2;
}

std::string randomPassword() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    // bounded(36) gives 0 to 35, the 26 letters and 10 digits, and so never picks the array's
    // closing null character.
    for (int i = 0; i < 29; ++i) s += kChars[QRandomGenerator::system()->bounded(36)];
    return s;
}

// A null and an empty text both print as an empty cell. Dates take the full date and time format
// instead of the field's own text.
std::string cell(const db::Field& f) {
    if (f.isNull()) return "";
    if (f.dataType() == db::DataType::Date) return db::formatDateTimeFull(f.asDateTime());
    return f.asString();
}

// Prints a query's rows, or the number of rows another statement affected.
void runStatement(std::string statement) {
    // A console line may end with the ";" of a script; a single statement takes none.
    std::string upper = QString::fromStdString(statement).trimmed().toUpper().toStdString();
    // A block keeps its final ";" because "END;" needs it. The trimmed upper-case copy serves only
    // this test; the statement itself runs with its case untouched.
    bool block = upper.rfind("BEGIN", 0) == 0 || upper.rfind("DECLARE", 0) == 0;
    // Strips semicolons and white space in any mix, so "select 1 from dual ; " loses its whole
    // tail. The cast is needed because isspace is undefined for the negative char values that
    // UTF-8 bytes can have.
    while (!block && !statement.empty() &&
           (statement.back() == ';' || std::isspace((unsigned char)statement.back())))
        statement.pop_back();
    // The query is tied to its connection by name: main must have set up a db::Database called
    // "Data_Base" before this runs.
    db::Query q("Data_Base");
    q.setSql(statement);
    // The translation is used here only to learn whether rows are to be expected; the query gets
    // the text in the ERP's dialect. The header line is printed even when no row follows.
    if (db::dialect::translate(statement).isQuery) {
        q.open();
        for (int c = 0; c < q.fieldCount(); ++c)
            std::cout << (c ? "\t" : "") << q.columns()[size_t(c)].name;
        std::cout << "\n";
        for (; !q.eof(); q.next()) {
            for (int c = 0; c < q.fieldCount(); ++c)
                std::cout << (c ? "\t" : "") << cell(q.field(c));
            std::cout << "\n";
        }
    } else {
        q.execSql();
        std::cout << q.rowsAffected() << "\n";
    }
}

}  // namespace

// Reads the arguments, settles on one target and one action, then runs it on the server or on the
// file. Exceptions from that work end in the handler at the bottom, which prints the message to
// standard error and returns 1.
int main(int argc, char** argv) {
    std::string file, server, statement;
    bool init = false, roll = false;
    int plantLines = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            file = argv[++i];
        else if (!std::strcmp(argv[i], "--odbc") && i + 1 < argc)
            server = argv[++i];
        else if (!std::strcmp(argv[i], "--init"))
            init = true;
        else if (!std::strcmp(argv[i], "--init-plant") && i + 1 < argc) {
            // Also an init: plantLines above zero is what sets it apart from a plain --init.
            init = true;
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            // Trailing text such as "5x" leaves *end non-zero, and an empty argument parses as 0,
            // so both are refused along with numbers out of range.
            if (*end || n < 1 || n > erp::kPlantMaxLines) return usage();
            plantLines = int(n);
        } else if (!std::strcmp(argv[i], "--roll-demo"))
            roll = true;
        else if (!std::strcmp(argv[i], "--version") && argc == 2) {
            // Accepted only as the sole argument, and answered before logging or settings are
            // touched.
            std::printf("%s\n", version::line("korav-sql").c_str());
            return 0;
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            return usage();
        else if (statement.empty())
            statement = argv[i];
        else
            return usage();
    }
    logging::start("korav-sql", false);  // a console: its messages on standard error only
    // The settings are read only when the command line names no target; a server there wins over a
    // file.
    if (file.empty() && server.empty()) {
        server = settings::databaseOdbc();
        if (server.empty()) file = settings::databaseFile();
    }
    // Exactly one target and exactly one action must remain. Both or neither of file and server
    // make the two empty() results equal, and --init together with a statement adds up to 2.
    if ((file.empty() == server.empty()) || int(init) + int(roll) + int(!statement.empty()) != 1)
        return usage();

    try {
        if (!server.empty()) {
            // Rolling the dates needs an SQLite handle, which a server connection does not have.
            if (roll) {
                std::fprintf(stderr, "--roll-demo works on a database file only\n");
                return 1;
            }
            db::Database database("Data_Base");
            database.setServer({server, settings::databasePassword()});
            if (init) {
                // A generated password is not printed, so whoever needs to know the role's
                // password must put it in the settings before the database is created.
                std::string password = settings::rolePassword();
                if (password.empty()) password = randomPassword();
                erp::createServerDatabase(database, password, true, plantLines);
                if (plantLines)
                    std::printf("created the ERP on the server with %d plant lines\n", plantLines);
                else
                    std::printf("created the ERP on the server\n");
                database.close();
                return 0;
            }
            runStatement(statement);
            database.close();
            return 0;
        }
        // Handled ahead of the existence check below, since the file to be created need not be
        // there yet.
        if (init) {
            std::string password = settings::rolePassword();
            if (password.empty()) password = randomPassword();  // nobody connects by itself then
            erp::createDatabase(file, password, plantLines);
            if (plantLines)
                std::printf("created %s with %d plant lines\n", file.c_str(), plantLines);
            else
                std::printf("created %s\n", file.c_str());
            return 0;
        }
        // A mistyped path stops here with a clear message, before anything tries to open it.
        if (!QFileInfo::exists(QString::fromStdString(file))) {
            std::fprintf(stderr, "no database file %s\n", file.c_str());
            return 1;
        }
        if (roll) {
            sqlite3* handle = erp::openDatabase(file);
            // The handle is a plain pointer with no owner to close it, so it is closed on failure
            // too before the error goes on to the outer handler.
            try {
                erp::rollDemoForward(handle);
            } catch (...) {
                erp::closeDatabase(handle);
                throw;
            }
            erp::closeDatabase(handle);
            std::printf("the demo dates of %s are today's\n", file.c_str());
            return 0;
        }
        // Only the first character counts, and the thousand separator becomes the other sign so
        // that the two never match: "," gives "." for thousands, anything else gives ",". An empty
        // setting leaves the number format as it is.
        std::string sep = settings::value("format/decimal_separator", ",");
        if (!sep.empty()) {
            i18n::NumberFormat nf = i18n::numberFormat();
            nf.decimalSeparator = sep[0];
            nf.thousandSeparator = sep[0] == ',' ? '.' : ',';
            i18n::setNumberFormat(nf);
        }
        // The session user and the NLS settings are applied to the raw handle first, so they are
        // in force when the statement runs.
        sqlite3* handle = erp::openDatabase(file);
        db::dialect::setSessionUser(handle, settings::databaseUser());
        // Statements run as in an ERP session: under the ERP's NLS settings.
        sqlite3_exec(handle, "SELECT korav__set_nls_parameters()", nullptr, nullptr, nullptr);
        db::Database database("Data_Base");
        database.adopt(handle);
        runStatement(statement);
        // The database lets go of the adopted handle first; erp::closeDatabase then ends the
        // connection itself.
        database.close();
        erp::closeDatabase(handle);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
