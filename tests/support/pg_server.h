#pragma once
// A private PostgreSQL for tests: its own cluster in a temporary folder, reached only through a
// Unix socket in that folder, run as the postgres user when the tests run as root. The server is
// stopped and the folder removed when the object goes; a watchdog does the same should the test
// process die first, so no server outlives its test.
#include <string>

namespace support {

class PgServer {
  public:
    // Whether the server's programs and its ODBC driver are installed.
    static bool available();

    // initdb and start; throws std::runtime_error with the server's log when either fails.
    // options are more of the server's own "-c name=value" settings (a plant run's
    // max_connections, say).
    explicit PgServer(const std::string& options = "");
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // The ODBC connection string of the superuser, without its password.
    std::string connectionString() const;
    const std::string& password() const { return password_; }

    // Stops the server: "fast" ends the sessions cleanly, "immediate" drops them as a crash does.
    void stop(const std::string& mode = "fast");
    void start();
    bool running() const { return running_; }
    // The cluster's folder: data/postmaster.pid names the server's process, server.log its log.
    const std::string& folder() const { return dir_; }

  private:
    std::string asServerUser(const std::string& command) const;
    void run(const std::string& command, const std::string& what) const;
    std::string bin_;
    std::string dir_;
    std::string password_;
    std::string options_;
    bool running_ = false;
};

}  // namespace support
