#pragma once
// A network label printer on loopback for tests: it keeps every job (the bytes of one connection)
// and misbehaves on command: a reset after the first bytes of a job, or a reset instead of a
// close once the job is in. One connection at a time, as a label printer takes them. It answers
// the host status request (~HS) only when told how (setAnswer); the request is not part of a job.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/host_status.h"

class FakePrinter {
  public:
    enum class Mode {
        Normal,      // reads the job to its end, then closes
        DropAfter,   // resets the connection after dropAfter bytes
        ResetAtEnd,  // reads the whole job, then resets instead of closing
        KeepsOpen,   // reads the whole job, then keeps the line open half a second
    };

    enum class Answer {
        None,        // never answers (a printer that cannot)
        Status,      // the state given
        Garbage,     // bytes that are no answer
        Half,        // the first line and half the second, then nothing
        Flood,       // a megabyte of bytes
        EveryOther,  // the state given to every second request, nothing to the others
    };

    explicit FakePrinter(Mode mode = Mode::Normal, size_t dropAfter = 0)
        : mode_(mode), dropAfter_(dropAfter) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~FakePrinter() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }

    int port() const { return port_; }
    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    void setMode(Mode mode, size_t dropAfter = 0) {
        std::lock_guard lk(mutex_);
        mode_ = mode;
        dropAfter_ = dropAfter;
    }

    void setAnswer(Answer answer, print::HostStatus status = {}) {
        std::lock_guard lk(mutex_);
        answer_ = answer;
        status_ = status;
    }
    int statusRequests() const { return requests_; }

    // Jobs received to their end (a dropped job is not among them).
    std::vector<std::string> jobs() const {
        std::lock_guard lk(mutex_);
        return jobs_;
    }
    int connections() const { return connections_; }
    // Waits until n jobs are in; false after the limit.
    bool waitJobs(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lk(mutex_);
        return cond_.wait_for(lk, limit, [&] { return jobs_.size() >= n; });
    }

    // A loopback port where nothing listens: connecting is refused.
    static int refusingPort() {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

  private:
    static void reset(int fd) {
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }

    void run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            Mode mode;
            size_t dropAfter;
            {
                std::lock_guard lk(mutex_);
                mode = mode_;
                dropAfter = dropAfter_;
            }
            std::string job;
            bool dropped = false;
            char buf[65536];
            for (;;) {
                pollfd c{fd, POLLIN, 0};
                if (::poll(&c, 1, 20) <= 0) {
                    if (stop_) break;
                    continue;
                }
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                job.append(buf, size_t(n));
                for (size_t at; (at = job.find(print::kHostStatusRequest)) != std::string::npos;) {
                    job.erase(at, print::kHostStatusRequest.size());
                    answer(fd);
                }
                if (mode == Mode::DropAfter && job.size() >= dropAfter) {
                    dropped = true;
                    break;
                }
            }
            if (mode == Mode::KeepsOpen)
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (dropped || mode == Mode::ResetAtEnd)
                reset(fd);
            else
                ::close(fd);
            if (!dropped) {
                std::lock_guard lk(mutex_);
                jobs_.push_back(job);
                cond_.notify_all();
            }
        }
    }

    void answer(int fd) {
        const int n = ++requests_;
        Answer a;
        print::HostStatus st;
        {
            std::lock_guard lk(mutex_);
            a = answer_;
            st = status_;
        }
        std::string reply;
        switch (a) {
            case Answer::None:
                return;
            case Answer::Status:
                reply = print::formatHostStatus(st);
                break;
            case Answer::Garbage:
                reply = "\x02garbage,not,a,status\x03\r\n\x02x\x03\x02y\x03";
                break;
            case Answer::Half: {
                const std::string full = print::formatHostStatus(st);
                reply = full.substr(0, full.find('\x03', full.find('\x03') + 1) - 10);
                break;
            }
            case Answer::Flood:
                reply.assign(1 << 20, 'A');
                break;
            case Answer::EveryOther:
                if (n % 2 == 1) return;
                reply = print::formatHostStatus(st);
                break;
        }
        const timeval t{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        size_t done = 0;
        while (done < reply.size()) {
            const ssize_t w = ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return;
            done += size_t(w);
        }
    }

    Answer answer_ = Answer::None;
    print::HostStatus status_;
    std::atomic<int> requests_{0};
    Mode mode_;
    size_t dropAfter_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<std::string> jobs_;
    std::thread thread_;
};
