#pragma once
// The log of a program: every Qt message (qInfo, qWarning, ...) on standard error as before and,
// when there is a log folder (paths::logFolder), also appended with its time and process to
// FOLDER/PROGRAM.log. A folder that cannot be written is said once on standard error, naming the
// file, and the program goes on logging on standard error only.
#include <string>

namespace logging {

// Installs the log of this process (call once the application object exists) and reports what is
// wrong with the settings file (settings::problems) into it. with_file false keeps standard error
// only (a console whose output scripts read).
void start(const std::string& program, bool with_file = true);
// For a plug-in: starts its own log only when the process has none yet (a host that started one
// keeps it, and the plug-in's messages go into the host's log). True when it started one.
bool startIfNone(const std::string& program);
// The log file being written, "" when none.
std::string filePath();

}  // namespace logging
