// korav-sim reader: a pre-label reader on a pseudo-terminal that sends framed codes.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "sim/serial_peer.h"
#include "sim/sim.h"

namespace sim {
namespace {

// Parses the options and codes, opens a pseudo-terminal and prints its path, then sends codes from
// two sources through one shared send function: a timer works through the codes given as
// arguments, and stdin lines go out as they come. Each code is framed the same way, as start text,
// code and end text. Everything after the setup runs on the Qt event loop, which keeps going when
// the queued codes are used up.
const char* kUsage =
    "reader [options] [CODE...]   a pre-label reader; the first line on stdout is the slave path\n"
    "      --start TEXT      text before each code (default none; escapes \\r \\n \\t \\xHH)\n"
    "      --end TEXT        text after each code (default \\r)\n"
    "      --delay MS        wait before the first code, for the station to open the port\n"
    "                        (default 1000)\n"
    "      --interval MS     pause between codes given as arguments (default 500)\n"
    "    then each line read from stdin is sent at once as one code; runs until killed";

int runReader(const std::vector<std::string>& args) {
    std::string start, end = "\r";
    int delay = 1000, interval = 500;
    // Held by pointer because the timer's lambda keeps its captures as const copies: through the
    // pointer it can still pop codes.
    auto codes = std::make_shared<std::deque<std::string>>();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool option = a == "--start" || a == "--end" || a == "--delay" || a == "--interval";
        // Checked up front so that each ++i below stays inside args; a trailing --end gives the
        // usage text and exit code 2.
        if (option && i + 1 >= args.size()) {
            std::fprintf(stderr, "usage: korav-sim %s\n", kUsage);
            return 2;
        }
        try {
            if (a == "--start")
                start = unescape(args[++i]);
            else if (a == "--end")
                end = unescape(args[++i]);
            else if (a == "--delay")
                delay = std::stoi(args[++i]);
            else if (a == "--interval")
                interval = std::stoi(args[++i]);
            else if (a.rfind("--", 0) == 0) {
                std::fprintf(stderr, "usage: korav-sim %s\n", kUsage);
                return 2;
            } else
                codes->push_back(a);
        } catch (const std::exception&) {
            std::fprintf(stderr, "usage: korav-sim %s\n", kUsage);
            return 2;
        }
    }

    PeerPty pty;
    if (!openPeerPty(pty)) return 1;
    std::printf("%s\n", pty.path.c_str());
    std::fflush(stdout);

    auto send = [&pty, start, end](const std::string& code) {
        writePeer(pty.master, start + code + end);
    };
    // Whatever the station writes (feedback) is read and ignored.
    QSocketNotifier drain(pty.master, QSocketNotifier::Read);
    QObject::connect(&drain, &QSocketNotifier::activated, [&pty] {
        char buf[256];
        while (::read(pty.master, buf, sizeof buf) > 0) {
        }
    });

    QTimer timer;
    // The first code waits for delay, the later ones for interval: three codes with the defaults
    // leave at 1000, 1500 and 2000 ms, and the timeout at 2500 ms finds the queue empty and stops
    // the timer.
    QObject::connect(&timer, &QTimer::timeout, [&timer, codes, send, interval] {
        if (codes->empty()) {
            timer.stop();
            return;
        }
        send(codes->front());
        codes->pop_front();
        timer.setInterval(interval);
    });
    timer.start(delay);
    watchStdin(send);
    return QCoreApplication::exec();
}

const Registrar reg("reader", runReader, kUsage);

}  // namespace
}  // namespace sim
