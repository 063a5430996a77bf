#pragma once
// Settings kept outside the library: one INI file plus environment overrides.
//
// The file is $KORAV_SETTINGS, else /etc/korav/korav.ini when installed, else "korav.ini" in the
// folder of the running executable (platform/settings/paths.h). Every key
// "group/name" can be overridden by the environment variable KORAV_GROUP_NAME (upper case, "/" as
// "_"), e.g. KORAV_DATABASE_FILE or KORAV_PORTS_COM3. Secrets are read here and nowhere else.
#include <string>
#include <vector>

namespace settings {

// The value of "group/name", or fallback when neither the environment nor the file has it.
std::string value(const std::string& key, const std::string& fallback = "");
// Forgets the loaded file, so the next read takes the current file and environment (tests).
void reload();
// The settings file in use ("" when there is none).
std::string filePath();
// What is wrong with the settings file, one message each, naming the file: missing, unreadable,
// not INI, an unknown key. The values are still read from what could be read (logging::start
// reports them).
std::vector<std::string> problems();

std::string databaseFile();  // database/file: the ERP database file
// database/odbc: an ODBC connection string or DSN of a server database; when set it is used
// instead of database/file.
std::string databaseOdbc();
std::string databasePassword();  // database/password: the server login's password
std::string databaseUser();      // database/user: the session user (default OPERADOR)
std::string rolePassword();      // database/role_password: the application role's password
std::string errorSoundFile();    // sound/error_file (default "c:\work\Erro.wav")

// A port name as the database writes it ("COM3", "LPT1") to a device path: ports/<NAME> when set,
// else COMn -> /dev/ttyS(n-1) and LPTn -> /dev/lp(n-1); a name that is already a path is kept.
std::string portPath(const std::string& name);

}  // namespace settings
