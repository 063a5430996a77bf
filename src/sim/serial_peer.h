#pragma once
// Shared by the serial peers (scale, pre-label reader): the pseudo-terminal a peer creates for
// the station to open, and the escapes accepted in framing texts on the command line.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct PeerPty {
    int master = -1;
    int slave = -1;  // held so the line keeps its settings while the station reopens it
    std::string path;
};

// Opens a raw pseudo-terminal with a non-blocking master; false when the system has none.
inline bool openPeerPty(PeerPty& p) {
    char name[256] = {};
    if (openpty(&p.master, &p.slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return false;
    }
    p.path = name;
    termios t{};
    tcgetattr(p.slave, &t);
    cfmakeraw(&t);
    tcsetattr(p.slave, TCSANOW, &t);
    fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK);
    return true;
}

// Writes what the line takes now; a line no one reads drops the rest, as a real device would.
inline void writePeer(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

// "\r", "\n", "\t", "\\" and "\xHH" in a framing text given on the command line.
inline std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
                 std::isxdigit((unsigned char)s[i + 2])) {
            out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Reads stdin line by line from the event loop, so a peer keeps sending while it waits for
// commands. At the end of input the peer goes on with what it was given.
inline void watchStdin(std::function<void(const std::string&)> onLine) {
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    auto pending = std::make_shared<std::string>();
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, pending, onLine] {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending->append(buf, size_t(n));
        size_t eol;
        while ((eol = pending->find('\n')) != std::string::npos) {
            std::string line = pending->substr(0, eol);
            pending->erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            onLine(line);
        }
    });
}

// Runs a peer that parses its options into a Config, starts, and then takes commands on stdin
// until the event loop ends.
template <class Peer, class Config>
int runPeer(const std::vector<std::string>& args, const char* usage,
            bool (*parse)(const std::vector<std::string>&, Config&)) {
    Config c;
    if (!parse(args, c)) {
        std::fprintf(stderr, "usage: korav-sim %s\n", usage);
        return 2;
    }
    Peer peer(c);
    if (!peer.start()) return 1;
    watchStdin([&peer](const std::string& line) { peer.command(line); });
    return QCoreApplication::exec();
}

}  // namespace sim
