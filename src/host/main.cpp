// korav-host: stands in for the ERP's desktop program. Opens the ERP database, leaves the session
// parameters for the plug-in, loads libkorav_station.so, hands it the connection (DBSync), opens
// the station (Ex_F_ProducaoAutomatizada) and unloads it (LibExit). Can drive the window from the
// command line, with or without a screen.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "erp/erp.h"
#include "frame/datamodule_library.h"
#include "host/driver.h"
#include "host/relatorio.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/odbc.h"
#include "platform/db/value.h"
#include "platform/log/log.h"
#include "platform/settings/paths.h"
#include "platform/settings/settings.h"
#include "platform/version/version.h"

namespace {

using DBSyncFn = void (*)(void*, void*, void*);
using ExFn = void (*)(void*, unsigned char);
using LibExitFn = void (*)();

const char* kUsage =
    "usage: korav-host [options]\n"
    "  --db FILE          the ERP database (default: the server of database/odbc, else\n"
    "                     database/file of the settings)\n"
    "  --modeless         open the station without waiting; run until its window closes\n"
    "  --line DESCRIPTION pick this line in the station's list\n"
    "  --date dd/mm/yyyy  production date\n"
    "  --start            press \"Iniciar\"\n"
    "  --run-for SECONDS  then stop the station (when started) and close its window\n"
    "  --screenshot FILE  PNG of the window just before it closes\n"
    "  --headless         no screen; dialogs are answered and the monitor log goes to stdout\n"
    "  --report errors|accounting (--pdf FILE | --printer QUEUE | --screenshot FILE)\n"
    "                     no station: the error table report or the accounting inconsistency\n"
    "                     report, without a display, as a PDF file, a job on a spooler queue,\n"
    "                     or a PNG of the report preview window\n"
    "  --version          print the version and exit\n"
    "  --reprint BOXNUMBER\n"
    "                     no station: print the label of the booked box BOXNUMBER again on\n"
    "                     this workstation's printer for the box's line, with the same content\n"
    "                     and box number (nothing is booked); exit 1 when it did not print\n"
    "SIGTERM or SIGINT stop the station and close the window as --run-for does.\n";

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    const ssize_t n = ::write(g_signalPipe[1], &c, 1);
    (void)n;  // a full pipe already holds a pending stop
}

bool installSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
}

int error(const std::string& message) {
    std::fprintf(stderr, "korav-host: %s\n", message.c_str());
    return 1;
}

struct Arguments {
    std::string db;
    bool modal = true;
    host::Options drive;
    std::string report;  // "errors" or "accounting": write that report instead of the station
    std::string pdf;
    std::string printer;
    std::string reprint;  // a box number: its label printed again instead of the station
};

// false on a usage error.
bool parse(int argc, char** argv, Arguments& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        const bool hasValue = i + 1 < argc;
        if (o == "--db" && hasValue)
            a.db = argv[++i];
        else if (o == "--modeless")
            a.modal = false;
        else if (o == "--line" && hasValue)
            a.drive.line = argv[++i];
        else if (o == "--date" && hasValue)
            a.drive.date = argv[++i];
        else if (o == "--start")
            a.drive.start = true;
        else if (o == "--run-for" && hasValue) {
            char* end = nullptr;
            a.drive.runFor = std::strtod(argv[++i], &end);
            if (!end || *end || a.drive.runFor < 0) return false;
        } else if (o == "--screenshot" && hasValue)
            a.drive.screenshot = argv[++i];
        else if (o == "--headless")
            a.drive.headless = true;
        else if (o == "--report" && hasValue)
            a.report = argv[++i];
        else if (o == "--pdf" && hasValue)
            a.pdf = argv[++i];
        else if (o == "--printer" && hasValue)
            a.printer = argv[++i];
        else if (o == "--reprint" && hasValue)
            a.reprint = argv[++i];
        else
            return false;
    }
    const int outputs = !a.pdf.empty() + !a.printer.empty() + !a.drive.screenshot.empty();
    if (!a.reprint.empty() && (!a.report.empty() || a.drive.start)) return false;
    if (!a.report.empty() && ((a.report != "errors" && a.report != "accounting") || outputs != 1))
        return false;
    if (a.report.empty() && (!a.pdf.empty() || !a.printer.empty())) return false;
    if (!a.drive.date.empty() &&
        !QDate::fromString(QString::fromStdString(a.drive.date), "dd/MM/yyyy").isValid())
        return false;
    return true;
}

// The session parameter rows the plug-in reads (and deletes) in DBSync; n_value gives the order.
void writeSessionRows(sqlite3* h, const std::string& file, const std::string& user) {
    auto exec = [h](const char* sql) {
        char* msg = nullptr;
        if (sqlite3_exec(h, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            std::string text = msg ? msg : sqlite3_errmsg(h);
            sqlite3_free(msg);
            throw std::runtime_error(text);
        }
    };
    exec("BEGIN IMMEDIATE");
    try {
        // Rows a host that died before DBSync left behind would be read with ours.
        exec("DELETE FROM korav__korav_session WHERE substr(name, 1, 5) = '*BDE*'");
        const std::vector<std::pair<std::string, std::string>> rows = {
            {"*BDE*SERVER NAME", file},
            {"*BDE*USER NAME", user},
            {"*BDE*LANGUAGE", "1"},
            {"*BDE*DEFAULT COMPANY", "1"}};
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(
                h, "INSERT INTO korav__korav_session (name, c_value, n_value) VALUES (?, ?, ?)", -1,
                &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(h));
        int order = 0;
        for (const auto& [name, value] : rows) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 3, ++order);
            const int rc = sqlite3_step(st);
            sqlite3_reset(st);
            if (rc != SQLITE_DONE) {
                std::string text = sqlite3_errmsg(h);
                sqlite3_finalize(st);
                throw std::runtime_error(text);
            }
        }
        sqlite3_finalize(st);
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

const char kPluginVersionMark[] = "KORAV_STATION_VERSION=";

// The version a plug-in file carries (its mark, readable without loading it), "" when none.
std::string pluginVersion(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "";
    const QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(kPluginVersionMark);
    if (at < 0) return "";
    const qsizetype from = at + qsizetype(sizeof kPluginVersionMark) - 1;
    const qsizetype end = bytes.indexOf('\0', from);
    return bytes.mid(from, end < 0 ? -1 : end - from).toStdString();
}

// A plug-in of another version than this host, or a second copy where a host could also find one,
// is said in the log naming the files; the station still starts on the plug-in of this host's
// folder, whose exports are the same.
void checkPlugin(const std::string& plugin) {
    const std::string mine = version::text();
    const std::string theirs = pluginVersion(plugin);
    if (theirs != mine)
        qWarning(
            "korav-host: the plug-in %s is version %s, korav-host is %s; install one version "
            "of both",
            plugin.c_str(), theirs.empty() ? "unknown" : theirs.c_str(), mine.c_str());
    for (const std::string& folder : paths::otherPluginFolders()) {
        const std::string other = folder + "/libkorav_station.so";
        if (!QFileInfo::exists(QString::fromStdString(other))) continue;
        const std::string v = pluginVersion(other);
        qWarning(
            "korav-host: a second plug-in %s (version %s) is installed; it is not used, "
            "korav-host loads %s",
            other.c_str(), v.empty() ? "unknown" : v.c_str(), plugin.c_str());
    }
}

}  // namespace

// Loads the plug-in, hands it the connection (a sqlite3* or a db::ServerHandle*), opens the
// station and unloads it; the exit code of the run.
int runStation(const Arguments& args, void* handle) {
    const std::string plugin = paths::pluginFolder() + "/libkorav_station.so";
    if (!QFileInfo::exists(QString::fromStdString(plugin))) {
        return error("plug-in not found: " + plugin);
    }
    checkPlugin(plugin);
    // Kept mapped after dlclose: the plug-in's calls and connections stay registered with this
    // application until it ends.
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        return error(std::string("cannot load the plug-in: ") + dlerror());
    }
    auto dbSync = reinterpret_cast<DBSyncFn>(dlsym(library, "DBSync"));
    auto openStation = reinterpret_cast<ExFn>(dlsym(library, "Ex_F_ProducaoAutomatizada"));
    auto libExit = reinterpret_cast<LibExitFn>(dlsym(library, "LibExit"));
    if (!dbSync || !openStation || !libExit) {
        dlclose(library);
        return error("the plug-in lacks DBSync, Ex_F_ProducaoAutomatizada or LibExit");
    }

    host::Driver driver(args.drive);
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&driver] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        driver.requestStop();
    });
    QObject::connect(&driver, &host::Driver::stationClosed, qApp, &QCoreApplication::quit);

    int rc = 0;
    try {
        dbSync(nullptr, handle, nullptr);
        driver.arm();  // a modal window gives control back only through its event loop
        openStation(nullptr, args.modal ? 1 : 0);
        if (!args.modal) {
            driver.tick();
            if (driver.windowSeen() && !driver.windowGone()) QApplication::exec();
        }
        if (!driver.windowSeen()) rc = error("the station window did not open");
        if (driver.failures()) rc = 1;
    } catch (const std::exception& e) {
        rc = error(std::string("the plug-in failed: ") + e.what());
    }
    try {
        libExit();
    } catch (const std::exception& e) {
        rc = error(std::string("LibExit failed: ") + e.what());
    }
    dlclose(library);
    return rc;
}

// The station on the ERP's server database: the host's own session (the ERP's NLS settings, the
// session rows) handed to the plug-in, as the ERP's desktop program hands over its session.
int runOnServer(const Arguments& args, const std::string& connection) {
    if (!args.report.empty()) return error("--report works on a database file");
    if (!args.reprint.empty()) {
        db::Database database("Data_Base");
        try {
            database.setServer({connection, settings::databasePassword()});
            database.open();
            database.execute("BEGIN KORAV.SET_NLS_PARAMETERS; END;", {});
        } catch (const std::exception& e) {
            return error(std::string("cannot open the ERP database: ") + e.what());
        }
        const int rc = host::reprintLabel(args.reprint, settings::databaseUser());
        database.close();
        return rc;
    }
    const db::ServerConnection login{connection, settings::databasePassword()};
    db::Database database("KORAV_HOST");
    const std::string user = settings::databaseUser();
    try {
        database.setServer(login);
        database.open();
        // The ERP's program enables the application role on its own session, which the
        // plug-in adopts as it is; without a role password the login's default roles hold.
        if (!settings::rolePassword().empty()) AtivaPapelAplicacao(database);
        database.execute("BEGIN KORAV.SET_NLS_PARAMETERS; END;", {});
        // Rows a host that died before DBSync left behind belong to its own session: the
        // server's session table shows each session its own rows.
        database.execute("DELETE KORAV.KORAV_SESSION WHERE SUBSTR(NAME, 1, 5) = '*BDE*'", {});
        const std::vector<std::pair<std::string, std::string>> rows = {
            {"*BDE*SERVER NAME", db::withoutPassword(connection)},
            {"*BDE*USER NAME", user},
            {"*BDE*LANGUAGE", "1"},
            {"*BDE*DEFAULT COMPANY", "1"}};
        int order = 0;
        for (const auto& [name, value] : rows)
            database.execute(
                "INSERT INTO KORAV.KORAV_SESSION (NAME, C_VALUE, N_VALUE) VALUES (:N, :V, :O)",
                {{"N", db::DataType::String, db::Value(name)},
                 {"V", db::DataType::String, db::Value(value)},
                 {"O", db::DataType::Integer, db::Value(++order)}});
    } catch (const std::exception& e) {
        return error(std::string("cannot open the ERP database: ") + e.what());
    }
    db::ServerHandle handle = database.serverHandle();
    const int rc = runStation(args, &handle);
    database.close();
    return rc;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", version::line("korav-host").c_str());
        return 0;
    }
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Reports are for plant IT and scripts: never a display.
    if (args.drive.headless || !args.report.empty() || !args.reprint.empty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // the station's window ends the run, nothing else
    logging::start("korav-host");
    qInfo("korav-host %s", version::text());
    if (!installSignals())
        return error(std::string("cannot install signal handlers: ") + std::strerror(errno));

    // A server when the settings name one and no file is given, as korav-sql chooses.
    const std::string server = args.db.empty() ? settings::databaseOdbc() : std::string();
    if (!server.empty()) return runOnServer(args, server);
    const std::string file = args.db.empty() ? settings::databaseFile() : args.db;
    if (file.empty())
        return error(
            "no database: give --db FILE or set database/file in the settings file (" +
            (settings::filePath().empty() ? std::string("none found") : settings::filePath()) +
            ")");
    const std::string user = settings::databaseUser();

    sqlite3* handle = nullptr;
    try {
        handle = erp::openDatabase(file);
        db::dialect::setSessionUser(handle, QString::fromStdString(user).toUpper().toStdString());
        // The ERP's desktop program runs its session under the ERP's NLS settings.
        if (sqlite3_exec(handle, "SELECT korav__set_nls_parameters()", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            throw db::Error(sqlite3_errmsg(handle));
        if (args.report.empty() && args.reprint.empty()) writeSessionRows(handle, file, user);
    } catch (const std::exception& e) {
        erp::closeDatabase(handle);
        return error(std::string("cannot open the ERP database: ") + e.what());
    }
    if (!args.reprint.empty()) {
        int rc = 1;
        {
            db::Database database("Data_Base");
            database.adopt(handle);
            rc = host::reprintLabel(args.reprint, user);
            database.close();
        }
        erp::closeDatabase(handle);
        return rc;
    }
    if (!args.report.empty()) {
        const int rc =
            host::writeReport(handle, args.report, {args.pdf, args.printer, args.drive.screenshot});
        erp::closeDatabase(handle);
        return rc;
    }

    const int rc = runStation(args, handle);
    erp::closeDatabase(handle);
    return rc;
}
