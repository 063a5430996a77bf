/*
 * Runs a throwaway PostgreSQL cluster by driving the server's own programs through the shell. The
 * order in the constructor matters: the folder comes first because the password file, logs, data
 * and socket all live in it, then the watchdog, initdb and start. asServerUser adds the user
 * switch and the log to a command, and run turns a nonzero exit into an exception carrying both
 * logs. start and stop consult running_, so repeating either does nothing.
 */
#include "support/pg_server.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace support {
namespace {

namespace fs = std::filesystem;

// The newest server installed under /usr/lib/postgresql/<version>/bin.
std::string serverBin() {
    std::string best;
    int bestVersion = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        // atoi gives 0 for a name that does not begin with a number, which cannot beat the initial
        // 0. Comparing as numbers puts 16 above 9, where comparing the names would not.
        int v = std::atoi(entry.path().filename().c_str());
        if (v > bestVersion && fs::exists(entry.path() / "bin/initdb")) {
            bestVersion = v;
            best = (entry.path() / "bin").string();
        }
    }
    return best;
}

bool odbcDriverRegistered() {
    std::ifstream ini("/etc/odbcinst.ini");
    std::string line;
    while (std::getline(ini, line))
        if (line.rfind("[PostgreSQL Unicode]", 0) == 0) return true;
    return false;
}

bool root() {
    return ::geteuid() == 0;
}

// A missing file reads as empty, which run relies on when initdb fails before server.log exists.
std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

bool PgServer::available() {
    return !serverBin().empty() && odbcDriverRegistered() && (!root() || ::getpwnam("postgres"));
}

PgServer::PgServer(const std::string& options) : bin_(serverBin()), options_(options) {
    if (bin_.empty()) throw std::runtime_error("PostgreSQL is not installed");
    char tmpl[] = "/tmp/korav-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("no temporary folder for PostgreSQL");
    dir_ = tmpl;
    // Characters a connection string must quote, so the password's path through it is tested.
    static const char kChars[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    // sizeof counts the closing zero byte, so the index stays within 0 to 54 for the 55
    // characters.
    for (int i = 0; i < 20; ++i) password_ += kChars[rd() % (sizeof kChars - 1)];
    password_ += ";}x";
    {
        // The block closes the file, and so flushes it, before initdb reads it.
        std::ofstream pw(dir_ + "/pw");
        pw << password_ << "\n";
    }
    if (root()) {
        struct passwd* pg = ::getpwnam("postgres");
        if (!pg || ::chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0 ||
            ::chown((dir_ + "/pw").c_str(), pg->pw_uid, pg->pw_gid) != 0)
            throw std::runtime_error("the postgres user cannot own " + dir_);
    }
    // Should this process die without its destructor, the server goes with it.
    std::string watchdog = "setsid sh -c 'while kill -0 " + std::to_string(::getpid()) +
                           " 2>/dev/null; do sleep 1; done; "
                           "[ -f " +
                           dir_ + "/data/postmaster.pid ] && kill -QUIT $(head -1 " + dir_ +
                           "/data/postmaster.pid); sleep 1; rm -rf " + dir_ +
                           "' </dev/null >/dev/null 2>&1 &";
    // The command ends in &, so a zero status says only that the shell launched it. Because it
    // runs before initdb, it also removes the folder, once the process ends, when a later step of
    // the constructor throws and no destructor runs.
    if (std::system(watchdog.c_str()) != 0) throw std::runtime_error("no watchdog");
    run(asServerUser(bin_ + "/initdb -N -D " + dir_ +
                     "/data -U postgres -E UTF8 --locale=C.UTF-8 " +
                     "--auth=scram-sha-256 --pwfile=" + dir_ + "/pw"),
        "initdb");
    std::remove((dir_ + "/pw").c_str());
    start();
}

PgServer::~PgServer() {
    try {
        stop("fast");
    } catch (...) {
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string PgServer::asServerUser(const std::string& command) const {
    return (root() ? "runuser -u postgres -- " : "") + command + " >>" + dir_ + "/setup.log 2>&1";
}

void PgServer::run(const std::string& command, const std::string& what) const {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error(what + " failed:\n" + readFile(dir_ + "/setup.log") +
                                 readFile(dir_ + "/server.log"));
}

void PgServer::start() {
    if (running_) return;
    // With listen_addresses empty, the port only names the socket file inside dir_, so several
    // servers can use 5432 at once. options_ is pasted inside double quotes and must contain none.
    run(asServerUser(bin_ + "/pg_ctl -w -t 60 -D " + dir_ + "/data -l " + dir_ +
                     "/server.log -o \"-k " + dir_ +
                     " -c listen_addresses= -p 5432 -c fsync=off " + options_ + "\" start"),
        "starting PostgreSQL");
    running_ = true;
}

void PgServer::stop(const std::string& mode) {
    if (!running_) return;
    // Cleared before the command runs, so after a failed stop the destructor does not try again.
    running_ = false;
    run(asServerUser(bin_ + "/pg_ctl -w -t 60 -D " + dir_ + "/data -m " + mode + " stop"),
        "stopping PostgreSQL");
}

std::string PgServer::connectionString() const {
    return "Driver={PostgreSQL Unicode};Servername=" + dir_ +
           ";Port=5432;Database=postgres;Username=postgres";
}

}  // namespace support
