#pragma once
// One statement in the ERP's dialect with its binds, for tables of statement -> result: a SELECT
// is opened and read by the caller, anything else executed ("done"); a failure gives the error's
// message.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/query.h"

namespace support {

using Binds = std::vector<std::pair<std::string, db::Value>>;

inline std::string runStatement(const std::string& database, const std::string& sql,
                                const Binds& binds,
                                const std::function<std::string(db::Query&)>& read) {
    try {
        db::Query q(database);
        q.setSql(sql);
        for (const auto& [name, value] : binds) q.param(name).setValue(value);
        if (sql.rfind("select", 0) != 0) {
            q.execSql();
            return "done";
        }
        q.open();
        return read(q);
    } catch (const db::Error& e) {
        return e.what();
    }
}

// Every row of a SELECT as texts, one vector a row, for checks that read the rows whole.
inline std::vector<std::vector<std::string>> rowsOf(const std::string& sql) {
    db::Query q("Data_Base");
    q.setSql(sql);
    q.open();
    std::vector<std::vector<std::string>> out;
    for (; !q.eof(); q.next()) {
        std::vector<std::string> r;
        for (int c = 0; c < q.fieldCount(); ++c) r.push_back(q.field(c).asString());
        out.push_back(r);
    }
    return out;
}

}  // namespace support
