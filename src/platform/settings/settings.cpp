#include "platform/settings/settings.h"

#include <QFileInfo>
#include <QSettings>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace settings {
namespace {

std::mutex g_mutex;
std::unique_ptr<QSettings> g_file;
bool g_loaded = false;

std::string exeFolder() {
    QFileInfo self("/proc/self/exe");
    return self.symLinkTarget().isEmpty()
               ? std::string()
               : QFileInfo(self.symLinkTarget()).absolutePath().toStdString();
}

QSettings* file() {
    if (!g_loaded) {
        g_loaded = true;
        std::string path;
        if (const char* env = std::getenv("KORAV_SETTINGS"))
            path = env;
        else if (std::string dir = exeFolder();
                 !dir.empty() && QFileInfo::exists(QString::fromStdString(dir + "/korav.ini")))
            path = dir + "/korav.ini";
        if (!path.empty() && QFileInfo::exists(QString::fromStdString(path)))
            g_file =
                std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
    }
    return g_file.get();
}

std::string envName(const std::string& key) {
    std::string n = "KORAV_";
    for (char c : key) n += c == '/' ? '_' : char(std::toupper((unsigned char)c));
    return n;
}

}  // namespace

std::string value(const std::string& key, const std::string& fallback) {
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
    g_loaded = false;
}

std::string filePath() {
    std::lock_guard lk(g_mutex);
    QSettings* f = file();
    return f ? f->fileName().toStdString() : std::string();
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
    std::string mapped = value("ports/" + up);
    if (!mapped.empty()) return mapped;
    auto numbered = [&](const char* prefix, const char* device) -> std::string {
        size_t n = std::char_traits<char>::length(prefix);
        if (up.rfind(prefix, 0) != 0 || up.size() == n) return "";
        int num = 0;
        for (size_t i = n; i < up.size(); ++i) {
            if (!std::isdigit((unsigned char)up[i])) return "";
            num = num * 10 + (up[i] - '0');
            if (num > 9999) return "";
        }
        return num >= 1 ? std::string(device) + std::to_string(num - 1) : "";
    };
    if (auto p = numbered("COM", "/dev/ttyS"); !p.empty()) return p;
    if (auto p = numbered("LPT", "/dev/lp"); !p.empty()) return p;
    return name;
}

}  // namespace settings
