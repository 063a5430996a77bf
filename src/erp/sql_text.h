#pragma once
// The SQL text of the embedded ERP, embedded in the library at build time from schema.sql and
// demo.sql (see embed_sql.cmake).
namespace erp::detail {

extern const char* const kSchemaSql;
extern const char* const kDemoSql;
extern const char* const kRoutinesPgSql;  // the server routines on PostgreSQL

}  // namespace erp::detail
