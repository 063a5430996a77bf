#pragma once
// The server database through unixODBC: PostgreSQL here, the ERP's Oracle in production.
#include <memory>
#include <string>
#include <vector>

#include "platform/db/backend.h"

namespace db {

// What a database connects to when it is not the embedded file.
struct ServerConnection {
    std::string connection;  // an ODBC connection string ("Driver=...;...") or a DSN name
    std::string password;    // added as PWD when the connection string has none; never shown
};

enum class ServerKind { Other, PostgreSQL, Oracle };

class OdbcBackend : public Backend {
  public:
    // Connects at once (autocommit on); raises DriverError, the password never in its message.
    explicit OdbcBackend(const ServerConnection& server);
    ~OdbcBackend() override;
    OdbcBackend(const OdbcBackend&) = delete;
    OdbcBackend& operator=(const OdbcBackend&) = delete;

    ServerKind kind() const;
    // Runs a statement the server takes as written (the ERP's own DDL and routines), with no
    // translation and no parameters.
    void executeNative(const std::string& sql);

    ResultSet execute(const std::string& sql, const std::vector<BoundParam>& params) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    ColumnSize columnSize(const std::string& table, const std::string& column) override;

    // The texts the connection keeps for the statements it runs again (their PostgreSQL
    // translation and their prepared handles), most recently used first; tests read them.
    std::vector<std::string> cachedTexts() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The statement with each :name outside literals, quoted names and comments turned into "?", and
// the names (upper case) in the order of their "?"s; a name used twice is listed twice.
std::string positionalParameters(const std::string& sql, std::vector<std::string>& names);

// The connection string the driver gets: a bare name becomes DSN=name; the password is added as
// PWD={...} unless the string already carries one.
std::string odbcConnectionString(const ServerConnection& server);

// The connection string without its PWD and PASSWORD items, to name the server in a log or a row.
std::string withoutPassword(const std::string& connection);

}  // namespace db
