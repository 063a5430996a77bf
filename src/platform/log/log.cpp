#include "platform/log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/settings/paths.h"
#include "platform/settings/settings.h"

namespace logging {
namespace {

// The log's owner is marked on the application, which a host and its plug-in share, so a plug-in
// sees the host's log although each has its own copy of this file.
const char* const kOwner = "korav.log";

std::mutex g_mutex;
int g_fd = -1;
std::string g_path;

const char* levelText(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return "debug";
        case QtInfoMsg: return "info";
        case QtWarningMsg: return "warning";
        case QtCriticalMsg: return "critical";
        case QtFatalMsg: return "fatal";
    }
    return "";
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

void handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const std::string text = message.toStdString();
    std::lock_guard lk(g_mutex);
    writeAll(STDERR_FILENO, text + "\n");
    if (g_fd >= 0) {
        // One write per line on an O_APPEND file: lines of several processes do not mix.
        writeAll(g_fd, QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss:zzz").toStdString() +
                           " [" + std::to_string(::getpid()) + "] " + levelText(type) + ": " + text +
                           "\n");
    }
    if (type == QtFatalMsg) std::abort();
}

// Opens FOLDER/PROGRAM.log for appending; on failure the reason, naming the file.
std::string openFile(const std::string& program) {
    const std::string folder = paths::logFolder();
    if (folder.empty()) return "";
    const std::string path = folder + "/" + program + ".log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0)
        return "cannot write the log file " + path + " (" + std::strerror(errno) +
               "); the log goes to standard error only";
    std::lock_guard lk(g_mutex);
    g_fd = fd;
    g_path = path;
    return "";
}

}  // namespace

void start(const std::string& program, bool with_file) {
    qInstallMessageHandler(handler);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kOwner, QString::fromStdString(program));
    if (with_file) {
        const std::string failed = openFile(program);
        if (!failed.empty()) qWarning("%s: %s", program.c_str(), failed.c_str());
    }
    for (const std::string& p : settings::problems()) qWarning("%s: %s", program.c_str(), p.c_str());
}

bool startIfNone(const std::string& program) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->property(kOwner).isValid()) return false;
    start(program);
    return true;
}

std::string filePath() {
    std::lock_guard lk(g_mutex);
    return g_path;
}

}  // namespace logging
