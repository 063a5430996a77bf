/*
 * Looks up each setting in the environment first, then in one INI file, then in the caller's
 * fallback. The environment is read afresh at every call, while file() loads the INI file on first
 * need and keeps it, with the problems found, until reload(). The named getters are thin calls to
 * value(), and portPath() builds on it to turn port names into device paths.
 */
#include "platform/settings/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/settings/paths.h"

namespace settings {
namespace {

// Guards the three variables below. file() expects it to be held, and the pointer it returns must
// not be used after unlocking, since reload() destroys the object.
std::mutex g_mutex;
std::unique_ptr<QSettings> g_file;
std::vector<std::string> g_problems;
bool g_loaded = false;

// Every key the README documents; a key of the file not among them is most likely mistyped. A new
// setting is added here with its README row.
// "group/" takes any name of its group (ports/COM3, ports/LPT1).
const char* const kKnownKeys[] = {
    "database/file",
    "database/user",
    "database/odbc",
    "database/password",
    "database/role_password",
    "ports/",
    "sound/error_file",
    "format/decimal_separator",
    "print/codepage",
    "print/tcp_close_wait_ms",
    "print/label_pause_ms",
    "print/report_printer",
    "print/pace",
    "print/status_timeout_ms",
    "station/pending_rows_file",
    "station/restart_after_failure",
    "station/restart_pause_ms",
    "supervisor/listen",
    "supervisor/requests_per_second",
    "supervisor/token",
    "log/folder",
    "opc/folder",
};

bool known(const std::string& key) {
    std::string lower;
    // Case is ignored here: "Ports/COM3" becomes "ports/com3" and matches the group entry
    // "ports/", while "ports/" with no name after it does not.
    for (char c : key) lower += char(std::tolower((unsigned char)c));
    for (const char* k : kKnownKeys) {
        const std::string name = k;
        if (name.back() == '/' ? lower.rfind(name, 0) == 0 && lower.size() > name.size()
                               : lower == name)
            return true;
    }
    return false;
}

// Loads the file once. What is wrong with it is kept for problems(): the programs still start on
// the defaults and the environment, and say why in their log.
QSettings* file() {
    if (g_loaded) return g_file.get();
    // Set before the early returns, so a missing or unreadable file is tried and reported once
    // instead of at each lookup.
    g_loaded = true;
    g_problems.clear();
    std::string path;
    bool named = false;
    // A variable that is set but empty means no file at all: the default path is not tried and no
    // problem is noted.
    if (const char* env = std::getenv("KORAV_SETTINGS")) {
        path = env;
        named = true;
    } else {
        // Runs with g_mutex held, so defaultSettingsFile() must not call value(): the mutex is not
        // recursive and the thread would block on itself.
        path = paths::defaultSettingsFile();
    }
    if (path.empty()) return nullptr;
    const QString qpath = QString::fromStdString(path);
    if (!QFileInfo::exists(qpath)) {
        // A build tree without korav.ini beside its programs is the developer's usual case.
        if (named || paths::installed())
            g_problems.push_back("settings file " + path + " not found" +
                                 (named ? " (KORAV_SETTINGS)" : "") +
                                 "; the defaults and the environment are used");
        return nullptr;
    }
    // The trial open yields the system's reason as text, where QSettings::status() has only a
    // code.
    QFile probe(qpath);
    if (!probe.open(QIODevice::ReadOnly)) {
        g_problems.push_back("cannot read the settings file " + path + ": " +
                             probe.errorString().toStdString() +
                             "; the defaults and the environment are used");
        return nullptr;
    }
    probe.close();
    g_file = std::make_unique<QSettings>(qpath, QSettings::IniFormat);
    // A malformed file is still returned, so the keys that were parsed stay in use.
    if (g_file->status() == QSettings::FormatError)
        g_problems.push_back("settings file " + path +
                             " is not a valid INI file; what could be read is used");
    for (const QString& key : g_file->allKeys()) {
        const std::string k = key.toStdString();
        if (!known(k))
            g_problems.push_back("settings file " + path + ": unknown key \"" + k + "\" (ignored)");
    }
    return g_file.get();
}

std::string envName(const std::string& key) {
    std::string n = "KORAV_";
    // "print/label_pause_ms" gives KORAV_PRINT_LABEL_PAUSE_MS. As "/" and "_" both end up as "_",
    // two keys must not differ in that alone.
    for (char c : key) n += c == '/' ? '_' : char(std::toupper((unsigned char)c));
    return n;
}

}  // namespace

std::string value(const std::string& key, const std::string& fallback) {
    // A variable that is set but empty still wins over the file and the fallback.
    if (const char* env = std::getenv(envName(key).c_str())) return env;
    std::lock_guard lk(g_mutex);
    if (QSettings* f = file()) {
        QVariant v = f->value(QString::fromStdString(key));
        if (v.isValid()) return v.toString().toStdString();
    }
    return fallback;
}

void reload() {
    std::lock_guard lk(g_mutex);
    g_file.reset();
    // g_problems is left alone here; the next load clears it before adding its own messages.
    g_loaded = false;
}

std::string filePath() {
    std::lock_guard lk(g_mutex);
    QSettings* f = file();
    return f ? f->fileName().toStdString() : std::string();
}

std::vector<std::string> problems() {
    std::lock_guard lk(g_mutex);
    // Forces the load, so the list is filled even when no setting has been read yet.
    file();
    return g_problems;
}

std::string databaseFile() {
    return value("database/file");
}
std::string databaseOdbc() {
    return value("database/odbc");
}
std::string databasePassword() {
    return value("database/password");
}
std::string databaseUser() {
    return value("database/user", "OPERADOR");
}
std::string rolePassword() {
    return value("database/role_password");
}
std::string errorSoundFile() {
    return value("sound/error_file", "c:\\work\\Erro.wav");
}

std::string portPath(const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    std::string up;
    for (char c : name) up += char(std::toupper((unsigned char)c));
    // The upper-case name is used for the key, so "com3" finds ports/COM3 or KORAV_PORTS_COM3. An
    // empty mapping counts as none.
    std::string mapped = value("ports/" + up);
    if (!mapped.empty()) return mapped;
    auto numbered = [&](const char* prefix, const char* device) -> std::string {
        size_t n = std::char_traits<char>::length(prefix);
        if (up.rfind(prefix, 0) != 0 || up.size() == n) return "";
        int num = 0;
        for (size_t i = n; i < up.size(); ++i) {
            if (!std::isdigit((unsigned char)up[i])) return "";
            num = num * 10 + (up[i] - '0');
            // Checked after each digit, so num stays below 100000 and cannot overflow however long
            // the name is.
            if (num > 9999) return "";
        }
        // Names count from 1 and devices from 0: "COM3" gives /dev/ttyS2. "COM0" has no device and
        // gives "", as does a name with other characters after the prefix.
        return num >= 1 ? std::string(device) + std::to_string(num - 1) : "";
    };
    if (auto p = numbered("COM", "/dev/ttyS"); !p.empty()) return p;
    if (auto p = numbered("LPT", "/dev/lp"); !p.empty()) return p;
    // Returned as it was given, not in upper case, because Linux device names such as ttyUSB0 are
    // case-sensitive.
    return name;
}

}  // namespace settings
