// korav-sim printer: a network label printer (raw TCP, as on port 9100). It takes label formats
// (^XA ... ^XZ) into its receive buffer as they arrive, prints them one after another at its
// speed, keeps each printed label as a file, and answers the host status request (~HS) on the
// same connection as a label printer does: paper out and pause flags and the formats in the
// buffer on line 1, head up and ribbon out flags and the labels remaining on line 2. It
// misbehaves on command: out of paper, head open, ribbon out, paused (it prints nothing until
// put right and keeps what it received), silent or slow to status requests, answers that are no
// answers, refused connections, dropped jobs, slow or reset closes.
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>

#include "sim/serial_peer.h"
#include "sim/sim.h"

namespace sim {
namespace {

const char* kUsage =
    "printer [options]   a raw TCP label printer storing each printed label as a file\n"
    "      --port N          TCP port (default 9101, 0 = any free port); the first line on\n"
    "                        stdout is the port, then one line per printed label: its number,\n"
    "                        bytes, file\n"
    "      --bind ADDR       address to listen on (default 127.0.0.1)\n"
    "      --dir PATH        folder of the label files (default var/labels), label-NNNNNN.prn;\n"
    "                        a dropped job is kept as label-NNNNNN.dropped\n"
    "      --labels-per-minute N  printing speed (default 0: a label is out as soon as it is in)\n"
    "      --buffer N        formats the receive buffer holds before it reports itself full\n"
    "                        (default 64)\n"
    "      --refuse          start refusing connections (nothing listens)\n"
    "      --drop N          reset every job's connection after its first N bytes\n"
    "      --delay MS        wait MS after a job before closing the connection\n"
    "      --reset           end each connection with a reset instead of closing it\n"
    "    stdin commands, one a line: paper out|in, head open|closed, ribbon out|in,\n"
    "    pause on|off, silent on|off (no answer to ~HS), slow MS (answer ~HS after MS),\n"
    "    answer normal|garbage|half|flood|alternate (flood: 1 MB; alternate: every other\n"
    "    request), speed N (labels a minute), refuse on|off, drop N (0 = off), delay MS,\n"
    "    reset on|off, status (prints the state on stdout), quit; each command taken is\n"
    "    told on stdout as \"command LINE\"";

enum class Answer { Normal, Garbage, Half, Flood, Alternate };

struct Config {
    int port = 9101;
    QString bind = "127.0.0.1";
    QString dir = "var/labels";
    int labelsPerMinute = 0;
    int buffer = 64;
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
            else if (a == "--labels-per-minute")
                c.labelsPerMinute = std::stoi(*v);
            else if (a == "--buffer")
                c.buffer = std::stoi(*v);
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
    return c.port >= 0 && c.port <= 65535 && c.drop >= 0 && c.delay >= 0 &&
           c.labelsPerMinute >= 0 && c.labelsPerMinute <= 60000 && c.buffer > 0;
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
        // Numbering goes on after the labels already in the folder.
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
        const bool on = arg != "off" && arg != "0" && arg != "in" && arg != "closed";
        try {
            if (word == "paper")
                paperOut_ = arg == "out";
            else if (word == "head")
                headUp_ = arg == "open";
            else if (word == "ribbon")
                ribbonOut_ = arg == "out";
            else if (word == "pause")
                paused_ = on;
            else if (word == "silent")
                silent_ = on;
            else if (word == "slow")
                slowMs_ = std::stoi(arg);
            else if (word == "answer") {
                if (arg == "normal")
                    answer_ = Answer::Normal;
                else if (arg == "garbage")
                    answer_ = Answer::Garbage;
                else if (arg == "half")
                    answer_ = Answer::Half;
                else if (arg == "flood")
                    answer_ = Answer::Flood;
                else if (arg == "alternate")
                    answer_ = Answer::Alternate;
                else
                    throw std::invalid_argument(arg);
            } else if (word == "speed")
                c_.labelsPerMinute = std::stoi(arg);
            else if (word == "refuse") {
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
            else if (word == "status") {
                std::printf("state paper=%s head=%s ribbon=%s pause=%s buffer=%zu printed=%lld\n",
                            paperOut_ ? "out" : "in", headUp_ ? "open" : "closed",
                            ribbonOut_ ? "out" : "in", paused_ ? "on" : "off", queue_.size(),
                            printed_);
                std::fflush(stdout);
            } else if (word == "quit")
                QCoreApplication::quit();
            else if (!word.empty())
                std::fprintf(stderr, "printer: unknown command: %s\n", line.c_str());
        } catch (const std::exception&) {
            std::fprintf(stderr, "printer: bad command: %s\n", line.c_str());
        }
        pump();  // a printer put right prints what it kept
        // Whoever drives the printer knows the command is in force from here on.
        if (!word.empty() && word != "quit") {
            std::printf("command %s\n", line.c_str());
            std::fflush(stdout);
        }
    }

  private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QByteArray pending;  // bytes not yet a whole format or request
        QByteArray received;
        long long number = 0;
        bool ended = false;
    };

    bool trouble() const { return paperOut_ || headUp_ || ribbonOut_ || paused_; }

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
            auto conn = std::make_shared<Connection>();
            conn->socket = s;
            conn->number = ++connections_;
            QObject::connect(s, &QTcpSocket::readyRead, [this, conn] { read(conn); });
            QObject::connect(s, &QTcpSocket::readChannelFinished, [this, conn] { finish(conn); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void read(const std::shared_ptr<Connection>& conn) {
        if (conn->ended) return;
        QByteArray bytes = conn->socket->readAll();
        if (c_.drop > 0 && conn->received.size() + bytes.size() >= c_.drop) {
            conn->received += bytes.left(qsizetype(c_.drop - conn->received.size()));
            conn->ended = true;
            saveFile(conn->received, "dropped");
            resetConnection(conn->socket);
            return;
        }
        conn->received += bytes;
        conn->pending += bytes;
        take(*conn);
    }

    // Status requests are answered at once; each whole format goes into the receive buffer.
    void take(Connection& conn) {
        for (;;) {
            const qsizetype hs = conn.pending.indexOf("~HS");
            const qsizetype xa = conn.pending.indexOf("^XA");
            if (hs >= 0 && (xa < 0 || hs < xa)) {
                conn.pending.remove(hs, 3);
                status(conn.socket);
                continue;
            }
            if (xa < 0) return;
            const qsizetype xz = conn.pending.indexOf("^XZ", xa);
            if (xz < 0) return;
            queue_.push_back(conn.pending.mid(xa, xz + 3 - xa));
            conn.pending.remove(0, xz + 3);
            pump();
        }
    }

    void finish(const std::shared_ptr<Connection>& conn) {
        read(conn);
        if (conn->ended) return;
        conn->ended = true;
        // A job that is no label format (text of an older layout) prints as it came.
        if (!conn->pending.trimmed().isEmpty()) {
            queue_.push_back(conn->pending);
            pump();
        }
        // The printer closes its side once it has the whole job, late when it is slow.
        QTimer::singleShot(c_.delay, conn->socket, [this, s = conn->socket] {
            if (c_.reset)
                resetConnection(s);
            else
                s->disconnectFromHost();
        });
    }

    void status(QTcpSocket* s) {
        ++requests_;
        if (silent_) return;
        if (answer_ == Answer::Alternate && requests_ % 2 == 1) return;
        // Line 1: interface, paper out, pause, label length, formats in the buffer, buffer full,
        // diagnostics, partial format, unused, corrupt RAM, under and over temperature. Line 2:
        // function settings, unused, head up, ribbon out, thermal transfer, print mode, print
        // width, label waiting, labels remaining, format while printing, stored graphics. Line 3:
        // password, static RAM.
        const long waiting = long(queue_.size()) - (printing_ ? 1 : 0);
        QByteArray reply;
        reply += QString(
                     "\x02"
                     "030,%1,%2,1245,%3,%4,0,0,000,0,0,0\x03\r\n")
                     .arg(paperOut_ ? 1 : 0)
                     .arg(paused_ ? 1 : 0)
                     .arg(qMin(waiting, 999L), 3, 10, QChar('0'))
                     .arg(long(queue_.size()) >= c_.buffer ? 1 : 0)
                     .toLatin1();
        reply += QString(
                     "\x02"
                     "001,0,%1,%2,1,2,6,0,%3,1,000\x03\r\n")
                     .arg(headUp_ ? 1 : 0)
                     .arg(ribbonOut_ ? 1 : 0)
                     .arg(printing_ ? 1 : 0, 8, 10, QChar('0'))
                     .toLatin1();
        reply +=
            "\x02"
            "1234,0\x03\r\n";
        switch (answer_) {
            case Answer::Garbage:
                reply = "\x02PRINTER READY?\x03\r\n" + QByteArray(40, '\x7f');
                break;
            case Answer::Half:
                reply = reply.left(reply.indexOf('\x03') + 15);
                break;
            case Answer::Flood:
                reply = QByteArray(1 << 20, 'A');
                break;
            default:
                break;
        }
        QPointer<QTcpSocket> socket(s);
        QTimer::singleShot(slowMs_, s, [socket, reply] {
            if (socket && socket->state() == QAbstractSocket::ConnectedState) socket->write(reply);
        });
    }

    // Prints the next label of the buffer, taking the time a label takes at the printer's speed.
    void pump() {
        if (printing_ || queue_.empty() || trouble()) return;
        printing_ = true;
        const int ms = c_.labelsPerMinute > 0 ? 60000 / c_.labelsPerMinute : 0;
        QTimer::singleShot(ms, &server_, [this] {
            printing_ = false;
            // Paper that ran out under the label: it comes out once the printer is put right.
            if (trouble() || queue_.empty()) return;
            ++printed_;
            saveFile(queue_.front(), "prn");
            queue_.pop_front();
            pump();
        });
    }

    void saveFile(const QByteArray& data, const char* extension) {
        const long long number = ++count_;
        const QString path = QDir(c_.dir).filePath(
            QString("label-%1.%2").arg(number, 6, 10, QChar('0')).arg(extension));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            std::fprintf(stderr, "printer: cannot write %s\n", qPrintable(path));
        std::printf("job %lld %lld %s\n", number, (long long)data.size(), qPrintable(path));
        std::fflush(stdout);
    }

    Config c_;
    QTcpServer server_;
    quint16 port_ = 0;
    long long count_ = 0;
    long long connections_ = 0;
    long long printed_ = 0;
    long long requests_ = 0;
    std::deque<QByteArray> queue_;  // the receive buffer; its front is printing when printing_
    bool printing_ = false;
    bool paperOut_ = false, headUp_ = false, ribbonOut_ = false, paused_ = false;
    bool silent_ = false;
    int slowMs_ = 0;
    Answer answer_ = Answer::Normal;
};

int runPrinter(const std::vector<std::string>& args) {
    return runPeer<Printer, Config>(args, kUsage, parse);
}

const Registrar reg("printer", runPrinter, kUsage);

}  // namespace
}  // namespace sim
