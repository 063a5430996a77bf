// korav-sim scale: a scale that sends its weight continuously, on a pseudo-terminal or as a TCP
// server (as behind a serial-to-Ethernet converter), and misbehaves on command (noise, split or
// packed frames, frames without end character, drops, silence, going away and coming back).
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "sim/serial_peer.h"
#include "sim/sim.h"

namespace sim {
namespace {

// Builds weight frames at a steady rate and writes them to a pseudo-terminal or to the connected
// TCP clients. start() opens the output and starts the timer; from then on each tick() takes one
// or more frames from frame(), joins them and hands them to send(). Commands change the same
// Config that frames are built from, so a change shows from the next frame on. remaining_ counts
// the unstable frames left in the current weighing, which makes a weight move and then settle.
// Whether server_ exists decides between TCP and pseudo-terminal in send() and away().
const char* kUsage =
    "scale [options]   a scale sending continuous frames\n"
    "      --tcp PORT        TCP server on PORT (0 = any free port) instead of a pseudo-terminal;\n"
    "                        the first line on stdout is the slave path, or the TCP port\n"
    "      --fps N           frames per second (default 10)\n"
    "      --weight KG       weight of the first weighing (default 1.234)\n"
    "      --decimals N      implied decimals of the weight field (default 3)\n"
    "      --width N         digits of the weight field (default 6)\n"
    "      --stx CODE        code of the start character, 0 = none (default 2)\n"
    "      --etx CODE        code of the end character, 0 = none (default 3)\n"
    "      --stable C        stability character of a settled weight (default S)\n"
    "      --unstable C      stability character while the weight moves (default M)\n"
    "      --blank           a blank between the weight and its stability character\n"
    "      --settle N        unstable frames at the start of each weighing (default 5)\n"
    "      --form1           a weighing sequence number and a blank before the weight\n"
    "      --seq N           first weighing sequence number (default 1)\n"
    "      --protocol2       bracketed frames: [001.234], [U001.234] while the weight moves\n"
    "      --length N        pad the frame body with blanks to N characters\n"
    "      --noise N         N noise bytes before each frame\n"
    "      --split           each frame written in two halves, half a frame apart\n"
    "      --no-end          frames without the end character\n"
    "      --drop N          drop every Nth frame (1 = a silent scale)\n"
    "      --pack N          1 to N frames packed into one send, at random (default 1)\n"
    "    stdin commands, one a line: weight KG (a new weighing), noise N, split on|off,\n"
    "    noend on|off, drop N, pack N, silent on|off (connected, sending nothing),\n"
    "    burst N (N noise bytes at once), away SECONDS (TCP: connections closed and the port\n"
    "    not answering, then listening again on the same port), quit";

// Holds the start options and then the live settings: command() overwrites some of these fields
// while the scale runs.
struct Config {
    // Negative selects the pseudo-terminal; 0 cannot, because it already asks for any free TCP
    // port.
    int tcpPort = -1;
    double fps = 10;
    double weight = 1.234;
    int decimals = 3;
    int width = 6;
    int stx = 2;
    int etx = 3;
    char stable = 'S';
    char unstable = 'M';
    bool blank = false;
    int settle = 5;
    bool form1 = false;
    long seq = 1;
    bool protocol2 = false;
    int length = 0;
    int noise = 0;
    bool split = false;
    bool noEnd = false;
    int drop = 0;
    int pack = 1;
};

// Options without a value are matched first, so whatever reaches next() needs one, and a trailing
// --fps fails there. next() also moves i onto the value, which keeps the loop from reading it as
// an option. A value that is no number throws and ends in false as well.
bool parse(const std::vector<std::string>& args, Config& c) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        const std::string* v = nullptr;
        try {
            if (a == "--form1")
                c.form1 = true;
            else if (a == "--protocol2")
                c.protocol2 = true;
            else if (a == "--split")
                c.split = true;
            else if (a == "--blank")
                c.blank = true;
            else if (a == "--no-end")
                c.noEnd = true;
            else if (!(v = next()))
                return false;
            else if (a == "--tcp")
                c.tcpPort = std::stoi(*v);
            else if (a == "--fps")
                c.fps = std::stod(*v);
            else if (a == "--weight")
                c.weight = std::stod(*v);
            else if (a == "--decimals")
                c.decimals = std::stoi(*v);
            else if (a == "--width")
                c.width = std::stoi(*v);
            else if (a == "--stx")
                c.stx = std::stoi(*v);
            else if (a == "--etx")
                c.etx = std::stoi(*v);
            else if (a == "--stable")
                c.stable = v->empty() ? ' ' : (*v)[0];
            else if (a == "--unstable")
                c.unstable = v->empty() ? ' ' : (*v)[0];
            else if (a == "--settle")
                c.settle = std::stoi(*v);
            else if (a == "--seq")
                c.seq = std::stol(*v);
            else if (a == "--length")
                c.length = std::stoi(*v);
            else if (a == "--noise")
                c.noise = std::stoi(*v);
            else if (a == "--drop")
                c.drop = std::stoi(*v);
            else if (a == "--pack")
                c.pack = std::stoi(*v);
            else
                return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    // fps is a divisor in the timer periods, so zero has to be refused before a Scale is built.
    return c.fps > 0 && c.width > 0 && c.decimals >= 0 && c.pack >= 1;
}

class Scale {
  public:
    explicit Scale(Config c) : c_(c) { remaining_ = c_.settle; }

    bool start() {
        if (c_.tcpPort >= 0) {
            server_ = std::make_unique<QTcpServer>();
            if (!server_->listen(QHostAddress::Any, quint16(c_.tcpPort))) {
                std::fprintf(stderr, "scale: cannot listen: %s\n",
                             server_->errorString().toLocal8Bit().constData());
                return false;
            }
            // One signal can stand for several waiting connections, hence the loop until none is
            // left.
            QObject::connect(server_.get(), &QTcpServer::newConnection, [this] {
                while (QTcpSocket* s = server_->nextPendingConnection()) {
                    clients_.push_back(s);
                    // The socket leaves clients_ before it is deleted, so send() does not write to
                    // a dead pointer. deleteLater() is needed because the socket is still emitting
                    // this signal.
                    QObject::connect(s, &QTcpSocket::disconnected, [this, s] {
                        std::erase(clients_, s);
                        s->deleteLater();
                    });
                }
            });
            std::printf("%d\n", int(server_->serverPort()));
        } else {
            if (!openPeerPty(pty_)) return false;
            // Whatever the station writes is read and ignored.
            drain_ = std::make_unique<QSocketNotifier>(pty_.master, QSocketNotifier::Read);
            // Unread input would pile up in the pseudo-terminal and could in the end block the
            // station's writes.
            QObject::connect(drain_.get(), &QSocketNotifier::activated, [this] {
                char buf[256];
                while (::read(pty_.master, buf, sizeof buf) > 0) {
                }
            });
            std::printf("%s\n", pty_.path.c_str());
        }
        // Stdout is usually fully buffered when it is a pipe; without the flush a program waiting
        // for the path or port would not see it.
        std::fflush(stdout);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        // The period is rounded to whole milliseconds: 10 frames a second give 100 ms, 3 give 333
        // ms.
        timer_.start(int(std::lround(1000.0 / c_.fps)));
        return true;
    }

    void command(const std::string& line) {
        std::istringstream in(line);
        std::string word, arg;
        in >> word >> arg;
        // Anything but "off" or "0" counts as on, a missing argument included.
        const bool on = arg != "off" && arg != "0";
        try {
            if (word == "weight") {
                // Parsed before anything else changes: a bad number throws here and leaves the
                // weight, the sequence number and the settling as they were.
                c_.weight = std::stod(arg);
                ++c_.seq;
                remaining_ = c_.settle;
            } else if (word == "noise")
                c_.noise = std::stoi(arg);
            else if (word == "split")
                c_.split = on;
            else if (word == "noend")
                c_.noEnd = on;
            else if (word == "drop")
                c_.drop = std::stoi(arg);
            else if (word == "pack")
                c_.pack = std::max(1, std::stoi(arg));
            else if (word == "silent")
                silent_ = on;
            else if (word == "burst")
                burst(size_t(std::stoul(arg)));
            else if (word == "away")
                away(std::stod(arg));
            else if (word == "quit")
                QCoreApplication::quit();
            else if (!word.empty())
                std::fprintf(stderr, "scale: unknown command: %s\n", line.c_str());
        } catch (const std::exception&) {
            std::fprintf(stderr, "scale: bad command: %s\n", line.c_str());
        }
    }

  private:
    // The weight field: whole units of the last decimal, zero-padded to the field's width.
    std::string field(double kg) const {
        // Rounded, not cut, as most decimal weights have no exact binary form: 1.234 with 3
        // decimals gives 1234 units, and with width 6 the field "001234".
        const long long units = std::llround(kg * std::pow(10.0, c_.decimals));
        std::string digits = std::to_string(units < 0 ? -units : units);
        // The minus sign takes one place of the width, so -1.234 becomes "-01234". The width is
        // only a minimum: more digits than fit are kept.
        const int room = c_.width - (units < 0 ? 1 : 0);
        if (int(digits.size()) < room) digits.insert(0, size_t(room) - digits.size(), '0');
        return (units < 0 ? "-" : "") + digits;
    }

    // Takes the digits of field() and puts the sign and a decimal point in: 1.234 gives [001.234],
    // or [U001.234] while moving, and -1.234 gives [-01.234].
    std::string bracketed(double kg, bool moving) const {
        std::string f = field(kg);
        const bool negative = !f.empty() && f[0] == '-';
        if (negative) f.erase(0, 1);
        if (c_.decimals > 0) {
            // Keeps at least one digit before the point when the field is narrow: with width 2 and
            // 3 decimals, 0.005 arrives as "05", grows to "0005" and ends as "0.005".
            if (int(f.size()) <= c_.decimals) f.insert(0, size_t(c_.decimals) + 1 - f.size(), '0');
            f.insert(f.size() - size_t(c_.decimals), ".");
        }
        return std::string("[") + (moving ? "U" : "") + (negative ? "-" : "") + f + "]";
    }

    // Each call uses up one settling step, so it must run once per frame, even for a frame that is
    // then dropped. The parts go out in a fixed order: noise, start character, body, end
    // character.
    std::string frame() {
        const bool moving = remaining_ > 0;
        // While settling the weight swings around its final value and closes in on it.
        const double kg =
            moving ? c_.weight * (1.0 + 0.02 * remaining_ * (remaining_ % 2 ? 1 : -1)) : c_.weight;
        // Counted down after kg is computed. With 5 settling frames the factors are 1.10, 0.92,
        // 1.06, 0.96 and 1.02, and the sixth frame carries the exact weight marked as stable.
        if (moving) --remaining_;
        std::string body;
        if (c_.protocol2) {
            body = bracketed(kg, moving);
        } else {
            if (c_.form1) {
                std::string s = std::to_string(c_.seq);
                // Four digits at least: 1 becomes "0001", while 12345 stays whole and makes the
                // body one character longer.
                if (s.size() < 4) s.insert(0, 4 - s.size(), '0');
                body = s + " ";
            }
            body += field(kg);
            if (c_.blank) body += ' ';
            body += moving ? c_.unstable : c_.stable;
        }
        // resize() works both ways: a 7-character body such as "001234S" gets three blanks at
        // length 10, and is cut at a length below 7. Start and end characters are added later and
        // do not count.
        if (c_.length > 0) body.resize(size_t(c_.length), ' ');
        std::string out;
        for (int i = 0; i < c_.noise; ++i) out += "#*~?!"[std::rand() % 5];
        if (c_.stx > 0) out += char(c_.stx);
        out += body;
        if (c_.etx > 0 && !c_.noEnd) out += char(c_.etx);
        return out;
    }

    void tick() {
        // Returns before frame() is called, so a weighing interrupted while settling goes on from
        // the same step afterwards.
        if (silent_) return;
        std::string f;
        // A converter packs the frames it has gathered into one send now and then.
        const int n = c_.pack > 1 ? 1 + std::rand() % c_.pack : 1;
        for (int i = 0; i < n; ++i) {
            const std::string one = frame();
            ++count_;
            // Frames are counted whether sent or not and the count is not restarted by a command:
            // with drop 3, frames 3, 6 and 9 are missing. With drop 1 nothing is left and the tick
            // sends nothing.
            if (c_.drop > 0 && count_ % c_.drop == 0) continue;
            f += one;
        }
        if (f.empty()) return;
        if (!c_.split || f.size() < 2) {
            send(f);
            return;
        }
        // The cut is made in the joined bytes of the tick, so with several packed frames it can
        // fall anywhere in one of them.
        send(f.substr(0, f.size() / 2));
        const std::string rest = f.substr(f.size() / 2);
        // Half a period later: 50 ms at 10 frames a second, ahead of the next tick at 100 ms. The
        // rest is captured by value because f is gone by then.
        QTimer::singleShot(int(500.0 / c_.fps), [this, rest] { send(rest); });
    }

    // Goes straight to send(), outside any frame and also while the scale is silent; the bytes can
    // take any value, start and end codes included.
    void burst(size_t n) {
        std::string noise(n, '\0');
        for (char& ch : noise) ch = char(std::rand() % 256);
        send(noise);
    }

    // The TCP scale goes away for a while: its connections close and its port does not answer;
    // then it listens again on the same port.
    void away(double seconds) {
        // A pseudo-terminal has no connection to close, so being away is played as silence there.
        if (!server_) {
            silent_ = true;
            QTimer::singleShot(int(seconds * 1000), [this] { silent_ = false; });
            return;
        }
        // Read before close(), after which the server reports port 0. The configured port would
        // not do either, as it may be 0 for any free port.
        const quint16 port = server_->serverPort();
        server_->close();
        for (QTcpSocket* s : clients_) {
            // Cuts the disconnected handler off first: abort() would run it at once, and it would
            // erase from clients_ in the middle of this loop.
            s->disconnect();
            s->abort();
            s->deleteLater();
        }
        clients_.clear();
        QTimer::singleShot(int(seconds * 1000), [this, port] {
            if (!server_->listen(QHostAddress::Any, port))
                std::fprintf(stderr, "scale: cannot listen again on %d: %s\n", int(port),
                             server_->errorString().toLocal8Bit().constData());
        });
    }

    // With no client connected, TCP bytes are simply lost; a client that joins later starts with
    // whatever is sent next.
    void send(const std::string& bytes) {
        if (server_) {
            for (QTcpSocket* s : clients_) s->write(bytes.data(), qint64(bytes.size()));
        } else {
            writePeer(pty_.master, bytes);
        }
    }

    Config c_;
    int remaining_ = 0;
    long long count_ = 0;
    bool silent_ = false;
    PeerPty pty_;
    std::unique_ptr<QSocketNotifier> drain_;
    std::unique_ptr<QTcpServer> server_;
    std::vector<QTcpSocket*> clients_;
    QTimer timer_;
};

int runScale(const std::vector<std::string>& args) {
    return runPeer<Scale, Config>(args, kUsage, parse);
}

const Registrar reg("scale", runScale, kUsage);

}  // namespace
}  // namespace sim
