#pragma once
// A server database behind the layer: one connection, statements in the ERP's dialect, named
// parameters already typed. The embedded file is the layer's own path and needs none of this.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/value.h"

namespace db {

struct BoundParam;
struct ColumnSize;
struct ResultSet;

class Backend {
  public:
    virtual ~Backend() = default;
    // Runs one statement; every occurrence of a :name takes that parameter's value (Null when the
    // list has none). Raises DriverError with the driver's SQLSTATE.
    virtual ResultSet execute(const std::string& sql, const std::vector<BoundParam>& params) = 0;
    // An explicit commit block: autocommit off until commit or rollback.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Declared size of a text column and what it counts (0: unknown, not text or unlimited).
    virtual ColumnSize columnSize(const std::string& table, const std::string& column) = 0;
};

}  // namespace db
