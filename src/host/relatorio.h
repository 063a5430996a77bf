#pragma once
// korav-host --report: the station's error table or the accounting inconsistency report written
// without the plug-in and without a display, for plant IT and for tests.
#include <string>

struct sqlite3;

namespace host {

// Builds the report ("errors" or "accounting") on the open ERP database and writes it to pdf, or
// prints it on the spooler queue printer. Says what it did on stdout and why it failed on stderr;
// returns the process's exit code (0 written, 1 failed).
int writeReport(sqlite3* handle, const std::string& which, const std::string& pdf,
                const std::string& printer);

}  // namespace host
