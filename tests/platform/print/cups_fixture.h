#pragma once
// A private CUPS scheduler for tests: its own configuration folder, listening only on a socket
// in that folder, with two raw queues whose devices are network label printers on loopback
// (socket:// to a FakePrinter): "Etiquetas", the default, and "Zebra-Generic-ZPL". The print
// layer is pointed at it with print::setServer.
//
// Raw jobs to a file: device are not written by the scheduler (it runs no filter for them), so
// the queues print to fake printers, which also show the exact bytes of each job.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "fake_printer.h"
#include "platform/print/print.h"

extern char** environ;

// In a test: var gets the shared scheduler; the test is skipped when cupsd is not installed and
// fails when it is installed but does not start.
#define KORAV_USE_CUPS(var)                                         \
    do {                                                            \
        std::string why_;                                           \
        var = CupsServer::shared(&why_);                            \
        if (!var && !CupsServer::installed()) GTEST_SKIP() << why_; \
        if (!var) FAIL() << why_;                                   \
    } while (0)

class CupsServer {
  public:
    static constexpr const char* kCupsd = "/usr/sbin/cupsd";
    static bool installed() { return ::access(kCupsd, X_OK) == 0; }

    // The scheduler shared by the tests of one program, started on first use; nullptr (with the
    // reason) when there is none to start.
    static CupsServer* shared(std::string* whyNot) {
        static std::unique_ptr<CupsServer> server = [] {
            auto s = std::unique_ptr<CupsServer>(new CupsServer);
            if (!s->start()) s.reset();
            return s;
        }();
        if (!server && whyNot) *whyNot = lastError();
        return server.get();
    }

    ~CupsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        print::setServer("");
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    FakePrinter etiquetas;  // device of the default queue "Etiquetas"
    FakePrinter generic;    // device of "Zebra-Generic-ZPL"
    const std::string& socketPath() const { return socket_; }

  private:
    CupsServer() = default;

    static std::string& lastError() {
        static std::string e;
        return e;
    }

    bool start() {
        if (!installed()) {
            lastError() = std::string(kCupsd) + " is not installed (Debian package cups-daemon)";
            return false;
        }
        char tmpl[] = "/tmp/korav-cups-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            lastError() = "no temporary folder";
            return false;
        }
        dir_ = tmpl;
        // The backends run as the scheduler's user and must reach the spool files below.
        ::chmod(dir_.c_str(), 0755);
        for (const char* sub : {"spool", "cache", "state", "log", "tmp"})
            std::filesystem::create_directories(dir_ + "/" + sub);
        socket_ = dir_ + "/cups.sock";
        write("cupsd.conf", "Listen " + socket_ +
                                "\nLogLevel warn\nBrowsing Off\nWebInterface No\n"
                                "DefaultAuthType None\n"
                                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                "  </Limit>\n</Policy>\n");
        write("cups-files.conf", "FileDevice Yes\nServerRoot " + dir_ + "\nRequestRoot " + dir_ +
                                     "/spool\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ +
                                     "/state\nTempDir " + dir_ + "/tmp\nAccessLog " + dir_ +
                                     "/log/access_log\nErrorLog " + dir_ +
                                     "/log/error_log\nPageLog " + dir_ + "/log/page_log\n");
        write(
            "printers.conf",
            "<DefaultPrinter Etiquetas>\nState Idle\nAccepting Yes\nDeviceURI socket://127.0.0.1:" +
                std::to_string(etiquetas.port()) +
                "\n</DefaultPrinter>\n<Printer Zebra-Generic-ZPL>\nState Idle\nAccepting Yes\n"
                "DeviceURI socket://127.0.0.1:" +
                std::to_string(generic.port()) + "\n</Printer>\n");

        const std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf",
                          log = dir_ + "/log/cupsd.out";
        const char* argv[] = {kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc =
            posix_spawn(&pid_, kCupsd, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = 0;
            lastError() = "cannot start cupsd";
            return false;
        }
        print::setServer(socket_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (print::printers().size() == 2) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        lastError() = "cupsd did not answer on " + socket_;
        return false;
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name) << text;
    }

    std::string dir_;
    std::string socket_;
    pid_t pid_ = 0;
};
