// korav-sim printer: a network label printer (raw TCP, as on port 9100) that keeps every job it
// receives as a file, one per connection, and misbehaves on command (refuses connections, drops a
// job halfway, answers slowly, resets the line instead of closing it).
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <sstream>

#include "sim/serial_peer.h"
#include "sim/sim.h"

namespace sim {
namespace {

const char* kUsage =
    "printer [options]   a raw TCP label printer storing each job as a file\n"
    "      --port N          TCP port (default 9101, 0 = any free port); the first line on\n"
    "                        stdout is the port, then one line per job: its number, bytes, file\n"
    "      --bind ADDR       address to listen on (default 127.0.0.1)\n"
    "      --dir PATH        folder of the job files (default var/labels), label-NNNNNN.prn;\n"
    "                        a dropped job is kept as label-NNNNNN.dropped\n"
    "      --refuse          start refusing connections (nothing listens)\n"
    "      --drop N          reset every job's connection after its first N bytes\n"
    "      --delay MS        wait MS after a job before closing the connection\n"
    "      --reset           end each connection with a reset instead of closing it\n"
    "    stdin commands, one a line: refuse on|off, drop N (0 = off), delay MS, reset on|off,\n"
    "    quit";

struct Config {
    int port = 9101;
    QString bind = "127.0.0.1";
    QString dir = "var/labels";
    bool refuse = false;
    long long drop = 0;
    int delay = 0;
    bool reset = false;
};

bool parse(const std::vector<std::string>& args, Config& c) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        const std::string* v = nullptr;
        try {
            if (a == "--refuse")
                c.refuse = true;
            else if (a == "--reset")
                c.reset = true;
            else if (!(v = next()))
                return false;
            else if (a == "--port")
                c.port = std::stoi(*v);
            else if (a == "--bind")
                c.bind = QString::fromStdString(*v);
            else if (a == "--dir")
                c.dir = QString::fromStdString(*v);
            else if (a == "--drop")
                c.drop = std::stoll(*v);
            else if (a == "--delay")
                c.delay = std::stoi(*v);
            else
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return c.port >= 0 && c.port <= 65535 && c.drop >= 0 && c.delay >= 0;
}

// Ends the connection at once with a reset, as a printer that loses power or its buffer does.
void resetConnection(QTcpSocket* s) {
    const linger l{1, 0};
    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    s->abort();
}

class Printer {
  public:
    explicit Printer(Config c) : c_(std::move(c)) {}

    bool start() {
        if (!QDir().mkpath(c_.dir)) {
            std::fprintf(stderr, "printer: cannot create %s\n", qPrintable(c_.dir));
            return false;
        }
        // Numbering goes on after the jobs already in the folder.
        static const QRegularExpression name("^label-(\\d+)\\.");
        for (const QString& f : QDir(c_.dir).entryList(QDir::Files)) {
            auto m = name.match(f);
            if (m.hasMatch()) count_ = std::max(count_, m.captured(1).toLongLong());
        }
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
        if (!listen()) return false;
        port_ = server_.serverPort();
        std::printf("%d\n", int(port_));
        std::fflush(stdout);
        if (c_.refuse) server_.close();
        return true;
    }

    void command(const std::string& line) {
        std::istringstream in(line);
        std::string word, arg;
        in >> word >> arg;
        const bool on = arg != "off" && arg != "0";
        try {
            if (word == "refuse") {
                c_.refuse = on;
                if (on)
                    server_.close();
                else if (!server_.isListening())
                    listen();
            } else if (word == "drop")
                c_.drop = std::stoll(arg);
            else if (word == "delay")
                c_.delay = std::stoi(arg);
            else if (word == "reset")
                c_.reset = on;
            else if (word == "quit")
                QCoreApplication::quit();
            else if (!word.empty())
                std::fprintf(stderr, "printer: unknown command: %s\n", line.c_str());
        } catch (const std::exception&) {
            std::fprintf(stderr, "printer: bad command: %s\n", line.c_str());
        }
    }

  private:
    struct Job {
        QTcpSocket* socket = nullptr;
        QByteArray data;
        long long number = 0;
        bool ended = false;
    };

    bool listen() {
        const quint16 port = port_ ? port_ : quint16(c_.port);
        if (!server_.listen(QHostAddress(c_.bind), port)) {
            std::fprintf(stderr, "printer: cannot listen: %s\n",
                         server_.errorString().toLocal8Bit().constData());
            return false;
        }
        return true;
    }

    void accept() {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            auto job = std::make_shared<Job>();
            job->socket = s;
            job->number = ++count_;
            QObject::connect(s, &QTcpSocket::readyRead, [this, job] { read(job); });
            QObject::connect(s, &QTcpSocket::readChannelFinished, [this, job] { finish(job); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void read(const std::shared_ptr<Job>& job) {
        if (job->ended) return;
        job->data += job->socket->readAll();
        if (c_.drop > 0 && job->data.size() >= c_.drop) {
            job->data.truncate(qsizetype(c_.drop));
            job->ended = true;
            save(*job, "dropped");
            resetConnection(job->socket);
        }
    }

    void finish(const std::shared_ptr<Job>& job) {
        read(job);
        if (job->ended) return;
        job->ended = true;
        save(*job, "prn");
        // The printer closes its side once it has the whole job, late when it is slow.
        QTimer::singleShot(c_.delay, job->socket, [this, s = job->socket] {
            if (c_.reset)
                resetConnection(s);
            else
                s->disconnectFromHost();
        });
    }

    void save(const Job& job, const char* extension) {
        const QString path = QDir(c_.dir).filePath(
            QString("label-%1.%2").arg(job.number, 6, 10, QChar('0')).arg(extension));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(job.data) != job.data.size())
            std::fprintf(stderr, "printer: cannot write %s\n", qPrintable(path));
        std::printf("job %lld %lld %s\n", job.number, (long long)job.data.size(), qPrintable(path));
        std::fflush(stdout);
    }

    Config c_;
    QTcpServer server_;
    quint16 port_ = 0;
    long long count_ = 0;
};

int runPrinter(const std::vector<std::string>& args) {
    return runPeer<Printer, Config>(args, kUsage, parse);
}

const Registrar reg("printer", runPrinter, kUsage);

}  // namespace
}  // namespace sim
