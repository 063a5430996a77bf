#pragma once
// One logical database per name (compared without regard to case), one engine connection shared
// by every thread; statements on it run one after another.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/value.h"

struct sqlite3;

namespace db {

class Backend;
struct ServerConnection;

// What a host hands over for its server connection where it hands its sqlite3* for a file: a
// tagged record (no valid pointer starts with the tag), so the receiver tells the two apart.
struct ServerHandle {
    char tag[8] = {'K', 'O', 'R', 'A', 'V', 'S', 'V', '\0'};
    Backend* backend = nullptr;
    const ServerConnection* connection = nullptr;  // to connect again when the link is lost
    static bool is(const void* handle);
};

// name=value lines, as the session hand-over and the creation defaults fill them.
class ParamList {
  public:
    void setText(const std::string& text);             // one parameter per line (CR LF or LF)
    std::string text() const;                          // lines joined, each ended by CR LF
    std::string value(const std::string& name) const;  // "" when absent; name without case
    bool has(const std::string& name) const;
    void set(const std::string& name, const std::string& value);
    void clear() { items_.clear(); }
    bool empty() const { return items_.empty(); }
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

  private:
    std::vector<std::pair<std::string, std::string>> items_;
};

enum class DataType { Unknown, String, Integer, Float, Date, DateTime, Boolean, Blob };

struct BoundParam {
    std::string name;  // upper case
    DataType type = DataType::Unknown;
    Value value;
};

struct Column {
    std::string name;  // as the engine names it, unquoted names upper-cased
    DataType type = DataType::String;
};

// A text column's declared size and what it counts, in the server's character set.
struct ColumnSize {
    enum class Unit {
        Characters,   // CHAR semantics, or a server that counts characters (PostgreSQL)
        Utf8Bytes,    // BYTE semantics on a UTF-8 database (AL32UTF8, the embedded file)
        SingleBytes,  // BYTE semantics on a one-byte character set (WE8MSWIN1252): a byte each
    };
    int64_t length = 0;  // 0: unknown, not text or unlimited
    Unit unit = Unit::Characters;
};

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    long rowsAffected = 0;
};

class Database {
  public:
    explicit Database(std::string name);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& name() const { return name_; }
    ParamList& params() { return params_; }

    // Runs whenever the database connects by itself (open()), never on adopt().
    void setAfterConnect(std::function<void(Database&)> f) { afterConnect_ = std::move(f); }

    // Attaches to a connection opened by someone else; nothing runs on attach.
    void adopt(sqlite3* handle);
    // Lets go of an adopted connection (it stays open for its owner) or closes an own one.
    void close();
    // Connects by itself: the server set by setServer when there is one, else the file named by
    // the parameter "DATABASE FILE" (or "SERVER NAME") with the engine's built-ins; then the
    // after-connect step.
    void open();
    // Makes open() connect to a server database through ODBC instead of the file; closes the
    // current connection. The password is kept here only, never in the parameter list.
    void setServer(const ServerConnection& server);
    // The server connection while one is open (nullptr on the embedded file).
    Backend* server() const { return backend_; }
    // Attaches to a server connection opened by someone else (the host's), as adopt does with a
    // file; nothing runs on attach. Should the connection be lost, the database connects by
    // itself to the same server (with its after-connect step).
    void adopt(const ServerHandle& server);
    // The handle to pass for the open server connection (the host's DBSync handle).
    ServerHandle serverHandle() const;
    bool connected() const;
    sqlite3* handle() const { return handle_; }
    // Which database this is, alike for every connection to it: the server's connection string
    // without its password, or the file's path; a database in memory is this process's own.
    std::string identity() const;

    // Runs one statement (or an anonymous block) written in the ERP's dialect.
    ResultSet execute(const std::string& sql, const std::vector<BoundParam>& params);

    // The declared length in characters of a text column (VARCHAR2(n)), the table named as Oracle
    // names it (KORAV_PCP.PRODUCAO_AUTOMATICA); 0 when the column is unknown, not text or
    // unlimited.
    int64_t columnLength(const std::string& table, const std::string& column);
    // The declared size of a text column and what it counts (asked once per connection).
    ColumnSize columnSize(const std::string& table, const std::string& column);

    // An explicit commit block: statements of other threads wait until it ends.
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;

    // How a file is opened when a database connects by itself. Whoever brings the ERP's server
    // routines installs an opener that registers them; the default gives the dialect's built-ins.
    using Opener = std::function<sqlite3*(const std::string& path)>;
    static void setOpener(Opener opener);

    // Every database registered in the process, by name without case.
    static Database* find(const std::string& name);
    static Database& get(const std::string& name);  // raises Error when unknown

  private:
    struct StatementCache;
    void ensureConnected();
    void runAfterConnect();
    void endTransaction();
    ResultSet executeOnServer(const std::string& sql, const std::vector<BoundParam>& params);
    template <class Call>
    auto onServer(Call call) -> decltype(call());
    std::string name_;
    ParamList params_;
    std::function<void(Database&)> afterConnect_;
    sqlite3* handle_ = nullptr;
    bool owned_ = false;
    bool connecting_ = false;
    std::unique_ptr<StatementCache> cache_;
    std::unique_ptr<ServerConnection> serverConnection_;
    void dropServer();
    std::unique_ptr<Backend> ownBackend_;
    Backend* backend_ = nullptr;  // ownBackend_ or an adopted one
    mutable std::recursive_mutex mutex_;
    std::unique_lock<std::recursive_mutex> transaction_;
    std::atomic<bool> inTransaction_{false};
};

}  // namespace db
