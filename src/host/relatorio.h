#pragma once
// korav-host --report: the station's error table or the accounting inconsistency report written
// without the plug-in and without a display, for plant IT and for tests.
#include <string>

struct sqlite3;

namespace host {

// One of the three is set.
struct ReportOutput {
    std::string pdf;         // a PDF file
    std::string printer;     // a spooler queue
    std::string screenshot;  // a PNG of the report preview window showing it
};

// Builds the report ("errors" or "accounting") on the open ERP database and sends it to the
// output. Says what it did on stdout and why it failed on stderr; returns the process's exit
// code (0 written, 1 failed).
int writeReport(sqlite3* handle, const std::string& which, const ReportOutput& output);

// korav-host --reprint: the label of a booked box printed again on this workstation's printer
// for the box's line, through "Data_Base" (open). Says what it did on stdout (the log line naming
// the box and the user too) and why not on stderr; the exit code (0 printed, 1 not).
int reprintLabel(const std::string& numeroCaixa, const std::string& usuario);

}  // namespace host
