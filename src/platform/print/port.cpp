/*
 * Carries bytes from one Port to a file or device, a TCP printer or a spooler job, and reports
 * failures as a Status naming the stage. Opening picks the kind of output from the target, and
 * write, askHostStatus and close then branch on that kind, so a port has to be opened before it
 * takes data. Files and sockets share one non-blocking descriptor and one write loop, with poll
 * supplying the time limits; driver text goes through a spool job instead. Status questions travel
 * over the same connection as the label data, and closing a TCP port includes a wait for the
 * printer's side.
 */
#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/print/print.h"
#include "platform/print/spooler.h"
#include "platform/settings/settings.h"

namespace print {
namespace {

// Applies to each resolved address in turn, so a host with two addresses that both stay mute takes
// up to 10 seconds to fail.
constexpr int kConnectTimeoutMs = 5000;
// Covers one whole write call, not each chunk of it.
constexpr int kWriteTimeoutMs = 10000;
// After the job a network printer closes its side; one that keeps the line open is let go after
// print/tcp_close_wait_ms of the settings (default 1000), which every label then costs.
int closeWaitMs() {
    const std::string v = settings::value("print/tcp_close_wait_ms", "1000");
    char* end = nullptr;
    const long ms = std::strtol(v.c_str(), &end, 10);
    // Text that does not start with a number, a negative value or one above 60000 falls back to
    // 1000; "0" is accepted and means no waiting. Trailing text is ignored, so "250 ms" gives 250.
    return end != v.c_str() && ms >= 0 && ms <= 60000 ? int(ms) : 1000;
}
constexpr int kDefaultTcpPort = 9100;

// An error number of 0 is replaced by EIO, which keeps the promise that a failed Status never
// carries code 0.
Status errnoFailure(Stage stage, int e, const std::string& what) {
    return Status{stage, e != 0 ? e : EIO, what + ": " + std::strerror(e != 0 ? e : EIO)};
}

// Only s is lowered, so prefix must be given in lower case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[i]) != prefix[i]) return false;
    return true;
}

// "HOST[:PORT]" or "[V6ADDR][:PORT]"; false when it is no address.
bool splitHostPort(const std::string& text, std::string& host, int& port) {
    // Stays in force when no port follows the host; otherwise the digits below replace it.
    port = kDefaultTcpPort;
    std::string rest;
    // The brackets are needed for IPv6 because without them the first colon is taken as the start
    // of the port.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
    } else {
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos) rest = text.substr(colon);
    }
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (host.empty()) return false;
    if (!rest.empty()) {
        // A colon and at most five digits fit in six characters, which also keeps the sum below
        // from overflowing an int.
        if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
        port = 0;
        for (size_t i = 1; i < rest.size(); ++i) {
            // One closing slash is tolerated: "labels:6101/" leaves ":6101/" here, the digits
            // build 6, 61, 610, 6101, and the slash ends the loop.
            if (rest[i] == '/' && i + 1 == rest.size()) break;
            if (!std::isdigit((unsigned char)rest[i])) return false;
            port = port * 10 + (rest[i] - '0');
        }
        // Also catches a port with no digits, as in "labels:/", where the value is still 0.
        if (port < 1 || port > 65535) return false;
    }
    return true;
}

// Never negative, because poll takes a negative timeout as waiting forever; a deadline already
// past gives 0, a plain check for readiness.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

// kind decides which member is in use: fd for File and Tcp, job for DriverText. It is set last,
// once opening has succeeded, so a failed open leaves the port closed. target is kept for the
// error texts.
struct Port::Impl {
    enum class Kind { None, File, Tcp, DriverText } kind = Kind::None;
    int fd = -1;
    std::string target;
    std::unique_ptr<detail::SpoolJob> job;

    Status openFile(const std::string& path) {
        // Non-blocking, so a serial or parallel printer that never takes the bytes ends in a
        // write timeout instead of holding the label run (and the label lock) forever.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK,
                    0666);
        if (fd < 0) return errnoFailure(Stage::Open, errno, "cannot open " + path);
        kind = Kind::File;
        return {};
    }

    Status openTcp(const std::string& address) {
        std::string host;
        int port = 0;
        if (!splitHostPort(address, host, port))
            return Status{Stage::Prepare, EINVAL, "not a printer address: " + target};
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        // Resolver codes are not errno values, so the Status gets a fixed errno and the resolver's
        // own text.
        if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
            return Status{Stage::Open, EHOSTUNREACH, host + ": " + gai_strerror(rc)};
        int lastError = ECONNREFUSED;
        for (addrinfo* a = found; a; a = a->ai_next) {
            int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             a->ai_protocol);
            if (s < 0) {
                lastError = errno;
                continue;
            }
            int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
            // The socket is non-blocking, so a connect under way returns at once with EINPROGRESS
            // and poll does the waiting.
            if (rc < 0 && errno == EINPROGRESS) {
                pollfd p{s, POLLOUT, 0};
                rc = ::poll(&p, 1, kConnectTimeoutMs);
                if (rc == 0) {
                    errno = ETIMEDOUT;
                    rc = -1;
                } else if (rc > 0) {
                    // poll reports the socket writable for a refused connection as well; SO_ERROR
                    // tells the two apart, and its value goes into errno for the common failure
                    // path below.
                    int err = 0;
                    socklen_t len = sizeof err;
                    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                    errno = err;
                    rc = err == 0 ? 0 : -1;
                }
            }
            if (rc == 0) {
                // The host status request follows the label on the same connection: held back
                // by Nagle until the printer's delayed ACK, it cost every label 40 ms.
                const int one = 1;
                ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                fd = s;
                break;
            }
            // Saved before the socket is closed, since that call may change errno. If every
            // address fails, the last one's error is reported.
            lastError = errno;
            ::close(s);
        }
        freeaddrinfo(found);
        // Relies on fd being -1 on entry, which close() restores after every file or TCP port.
        if (fd < 0) return errnoFailure(Stage::Open, lastError, "cannot connect to " + target);
        kind = Kind::Tcp;
        return {};
    }

    // Sends everything or fails; after a failure part of the bytes may already be out. An empty
    // input succeeds without touching the descriptor.
    Status writeFd(std::string_view bytes) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
        size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a connection the printer has dropped into an EPIPE error instead
            // of a SIGPIPE that would end the process. It exists only for sockets, hence the
            // separate write for files.
            ssize_t n = kind == Kind::Tcp
                            ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                            : ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n >= 0) {
                done += size_t(n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                // Waits only for what is left of the deadline: if 4 seconds have gone, at most 6
                // more.
                if (::poll(&p, 1, remainingMs(deadline)) <= 0)
                    return errnoFailure(Stage::Write, ETIMEDOUT, "writing to " + target);
                continue;
            }
            return errnoFailure(Stage::Write, errno, "writing to " + target);
        }
        return {};
    }

    Status closeTcp() {
        Status result;
        // Closes the sending half only, so the printer sees the end of the job while its reply or
        // reset can still be read.
        if (::shutdown(fd, SHUT_WR) < 0) {
            result = errnoFailure(Stage::Close, errno, "closing " + target);
        } else {
            // The printer has the whole job once it closes in turn; a reset means it dropped it.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(closeWaitMs());
            char buf[512];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                const int rc = ::poll(&p, 1, remainingMs(deadline));
                // A printer that merely keeps the line open past the wait counts as success.
                if (rc == 0) break;
                if (rc < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                // What arrives is thrown away; it is read to reach the end of the stream, or the
                // reset, behind it.
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n == 0) break;
                if (n < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    result = errnoFailure(Stage::Close, errno, "closing " + target);
                    break;
                }
            }
        }
        ::close(fd);
        return result;
    }
};

Port::Port() : d(std::make_unique<Impl>()) {}

Port::~Port() {
    if (isOpen()) close();
}

bool Port::isOpen() const {
    return d->kind != Impl::Kind::None;
}

bool Port::canAskStatus() const {
    return d->kind == Impl::Kind::Tcp;
}

Port::Reply Port::askHostStatus(HostStatus& status, int timeoutMs) {
    // Lost leaves the port open here and below, so the caller still has to close it.
    if (d->kind != Impl::Kind::Tcp) return Reply::Lost;
    const int fd = d->fd;
    char buf[4096];
    // A late answer to an earlier request is not this one's.
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return Reply::Lost;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return Reply::Lost;
    }
    // The request has writeFd's own time limit; timeoutMs starts counting only afterwards.
    if (!d->writeFd(kHostStatusRequest).ok()) return Reply::Lost;

    // More than a few answers' worth of bytes without one is a printer talking nonsense.
    constexpr size_t kMaxReply = 4096;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::string reply;
    for (;;) {
        // The whole reply is parsed again after every piece, since the three lines may arrive
        // split at any byte. Empty input parses as incomplete, so the first pass goes on to wait.
        const HostStatusResult r = parseHostStatus(reply);
        if (r.parse == HostStatusParse::Complete) {
            status = r.status;
            return Reply::Answered;
        }
        if (r.parse == HostStatusParse::Invalid || reply.size() > kMaxReply) return Reply::Garbled;
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, remainingMs(deadline));
        // Time is up: no byte at all is Silent, while a started but unfinished answer is Garbled.
        if (rc == 0) return reply.empty() ? Reply::Silent : Reply::Garbled;
        if (rc < 0) {
            if (errno == EINTR) continue;
            return Reply::Lost;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return Reply::Lost;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Reply::Lost;
        }
        reply.append(buf, size_t(n));
    }
}

Status Port::open(const std::string& target) {
    if (isOpen()) close();
    d->target = target;
    if (target.empty()) return Status{Stage::Prepare, EINVAL, "no port given"};
    // The prefix is six characters long, and any target without it is opened as a path.
    if (startsWithNoCase(target, "tcp://")) return d->openTcp(target.substr(6));
    return d->openFile(target);
}

Status Port::openDriverText(const std::string& title) {
    if (isOpen()) close();
    d->target = currentPrinter();
    d->job = std::make_unique<detail::SpoolJob>();
    // Each step runs only if the one before succeeded, so s ends up holding the first failure.
    Status s = d->job->connect(d->target);
    if (s.ok()) s = d->job->create(title, false, Stage::Open);
    if (s.ok()) s = d->job->startDocument(title, CUPS_FORMAT_TEXT, Stage::Open);
    if (!s.ok()) {
        d->job.reset();  // a job already created is cancelled
        return s;
    }
    d->kind = Impl::Kind::DriverText;
    return {};
}

Status Port::write(std::string_view bytes) {
    switch (d->kind) {
        case Impl::Kind::None:
            return Status{Stage::Write, EBADF, "port not open"};
        case Impl::Kind::DriverText:
            return d->job->writeData(bytes, Stage::Write);
        default:
            return d->writeFd(bytes);
    }
}

Status Port::close() {
    const Impl::Kind kind = d->kind;
    // Cleared before the work starts, so the port counts as closed even when closing fails, and
    // the destructor does not close it a second time.
    d->kind = Impl::Kind::None;
    switch (kind) {
        case Impl::Kind::None:
            return {};
        case Impl::Kind::DriverText: {
            Status s = d->job->finishDocument(Stage::Close);
            d->job.reset();
            return s;
        }
        case Impl::Kind::Tcp: {
            Status s = d->closeTcp();
            d->fd = -1;
            return s;
        }
        case Impl::Kind::File: {
            // The descriptor is forgotten before the result is looked at, because a failed close
            // must not be repeated on a number that may already be in use again.
            const int fd = d->fd;
            d->fd = -1;
            if (::close(fd) < 0) return errnoFailure(Stage::Close, errno, "closing " + d->target);
            return {};
        }
    }
    return {};
}

}  // namespace print
