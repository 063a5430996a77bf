/*
 * Sends print jobs to a CUPS server through libcups and asks it about its queues and jobs. Queries
 * open a connection through connectServer() and close it before returning, while a SpoolJob keeps
 * one for its lifetime. A job goes through connect, create, startDocument, writeData and
 * finishDocument, and a held one then needs release. When a step fails, the caller returns its
 * Status early and the job's destructor cancels what was begun. The server name and the chosen
 * printer are process-wide strings behind one mutex.
 */
#include "platform/print/spooler.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace print {
namespace {

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}
std::string& serverOverride() {
    static std::string s;
    return s;
}
std::string& chosenPrinter() {
    static std::string s;
    return s;
}

// libcups keeps the server per thread: every call points this thread at the chosen one, so a
// worker thread started later sees the same server as the thread that chose it.
void applyServer() {
    std::string server;
    {
        std::lock_guard lk(stateMutex());
        server = serverOverride();
    }
    // A null name makes libcups fall back to its own default server, so clearing the override
    // undoes an earlier choice on this thread.
    cupsSetServer(server.empty() ? nullptr : server.c_str());
}

// applyServer() comes first because cupsServer(), ippPort() and cupsEncryption() read this
// thread's settings. The attempt gives up after 10000 ms and yields null; otherwise the caller
// owns the connection and must call httpClose().
http_t* connectServer() {
    applyServer();
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000,
                        nullptr);
}

Status failure(Stage stage, int code, std::string detail) {
    return Status{stage, code != 0 ? code : EIO, std::move(detail)};
}

// The installed queues (no instances) and the spooler's default among them.
std::vector<std::string> queues(std::string* defaultName) {
    std::vector<std::string> names;
    http_t* http = connectServer();
    if (!http) return names;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(http, &dests);
    for (int i = 0; i < n; ++i) {
        // An instance is a saved set of options for a queue. The skip comes before the default
        // check, so a default that is an instance leaves *defaultName as it was.
        if (dests[i].instance) continue;
        names.emplace_back(dests[i].name);
        if (defaultName && dests[i].is_default) *defaultName = dests[i].name;
    }
    cupsFreeDests(n, dests);
    httpClose(http);
    return names;
}

}  // namespace

namespace detail {

// Reads the error libcups keeps for this thread, so call it before another request replaces that.
// A successful last status cannot describe a failure: 0 becomes IPP_STATUS_ERROR_INTERNAL, while
// IPP_STATUS_ERROR_NOT_FOUND stays as it is.
Status spoolerFailure(Stage stage) {
    const ipp_status_t st = cupsLastError();
    const char* text = cupsLastErrorString();
    const int code = st > IPP_STATUS_OK_CONFLICTING ? int(st) : int(IPP_STATUS_ERROR_INTERNAL);
    return failure(stage, code, text && *text ? text : ippErrorString(ipp_status_t(code)));
}

SpoolJob::~SpoolJob() {
    // Cancelling needs the connection, so it comes before httpClose(). job_ stays 0 until the
    // server has accepted a job.
    if (job_ > 0 && !done_) cancel();
    if (http_) httpClose(http_);
}

// Call it once per object, since http_ is assigned without closing an earlier connection. Later
// steps address the queue by the name kept in printer_.
Status SpoolJob::connect(const std::string& printer) {
    printer_ = printer;
    if (printer.empty())
        return failure(Stage::Open, IPP_STATUS_ERROR_NOT_FOUND, "no printer chosen");
    http_ = connectServer();
    if (!http_) {
        const int e = errno;
        return failure(Stage::Open, IPP_STATUS_ERROR_SERVICE_UNAVAILABLE,
                       std::string("cannot reach the print server ") + cupsServer() + ": " +
                           std::strerror(e ? e : ECONNREFUSED));
    }
    cups_dest_t* dest = cupsGetNamedDest(http_, printer.c_str(), nullptr);
    if (!dest) {
        Status s = spoolerFailure(Stage::Open);
        // A lookup that found nothing can leave a successful last status, which spoolerFailure()
        // has turned into an internal error; here it becomes "not found". A real error is kept.
        if (cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
            s.code = IPP_STATUS_ERROR_NOT_FOUND;
            s.detail = "printer \"" + printer + "\" not found";
        }
        return s;
    }
    cupsFreeDests(1, dest);
    return {};
}

Status SpoolJob::create(const std::string& title, bool held, Stage stage) {
    cups_option_t* options = nullptr;
    int n = 0;
    held_ = held;
    // An indefinite hold keeps the job from printing until release(). held_ tells finishDocument()
    // that the end of the document is not yet the end of the work.
    if (held) n = cupsAddOption("job-hold-until", "indefinite", n, &options);
    job_ = cupsCreateJob(http_, printer_.c_str(), title.c_str(), n, options);
    cupsFreeOptions(n, options);
    if (job_ <= 0) {
        job_ = 0;
        return spoolerFailure(stage);
    }
    return {};
}

// Opens the request that writeData() fills; the 1 marks the job's last document. documentOpen_ is
// set only once the server asks for data, because cancel() must end a request that is open.
Status SpoolJob::startDocument(const std::string& name, const char* format, Stage stage) {
    if (cupsStartDocument(http_, printer_.c_str(), job_, name.c_str(), format, 1) !=
        HTTP_STATUS_CONTINUE)
        return spoolerFailure(stage);
    documentOpen_ = true;
    return {};
}

Status SpoolJob::writeData(std::string_view bytes, Stage stage) {
    // libcups writes in pieces of its own; an empty document still needs no call.
    if (!bytes.empty() &&
        cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE)
        return spoolerFailure(stage);
    return {};
}

Status SpoolJob::finishDocument(Stage stage) {
    // Cleared before the call, so cancel() does not finish the same document twice if this fails.
    // done_ then stays false and the destructor cancels the job.
    documentOpen_ = false;
    if (cupsFinishDocument(http_, printer_.c_str()) > IPP_STATUS_OK_CONFLICTING)
        return spoolerFailure(stage);
    // A job that is not held prints as soon as its document is complete.
    if (!held_) done_ = true;
    return {};
}

// done_ is set only on success. After a refusal the destructor cancels the job, so that it does
// not stay held in the queue.
Status SpoolJob::release(Stage stage) {
    ipp_t* request = ippNewRequest(IPP_OP_RELEASE_JOB);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", printer_.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippDelete(cupsDoRequest(http_, request, "/jobs/"));
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) return spoolerFailure(stage);
    done_ = true;
    return {};
}

void SpoolJob::cancel() {
    if (job_ <= 0 || !http_) return;
    if (documentOpen_) {
        // The document's request must end before the connection takes another one.
        cupsFinishDocument(http_, printer_.c_str());
        documentOpen_ = false;
    }
    cupsCancelJob2(http_, printer_.c_str(), job_, 0);
    // Set whatever the server answered, so the destructor does not try again.
    done_ = true;
}

}  // namespace detail

void setServer(const std::string& server) {
    std::lock_guard lk(stateMutex());
    serverOverride() = server;
}

std::vector<std::string> printers() {
    return queues(nullptr);
}

std::string currentPrinter() {
    {
        std::lock_guard lk(stateMutex());
        // The lock ends with this block because defaultPrinter() reaches applyServer(), which
        // takes the same non-recursive mutex; holding it across that call would deadlock.
        if (!chosenPrinter().empty()) return chosenPrinter();
    }
    return defaultPrinter();
}

std::string defaultPrinter() {
    std::string def;
    queues(&def);
    return def;
}

void setCurrentPrinter(const std::string& name) {
    std::lock_guard lk(stateMutex());
    // The name is not checked against the server. An empty one clears the choice, and
    // currentPrinter() goes back to the default.
    chosenPrinter() = name;
}

// The raw format asks CUPS to pass the bytes on unfiltered, so they must already be in the
// printer's own language.
Status sendRawJob(const std::string& printer, const std::string& title, std::string_view bytes,
                  int* jobId) {
    return sendDocument(printer, title, bytes, CUPS_FORMAT_RAW, jobId);
}

namespace {

// The spooler's address of one of its resources ("/printers/NAME", "/jobs/ID").
std::string spoolerUri(const std::string& resource) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "%s", resource.c_str());
    return uri;
}

}  // namespace

QueueState queueState(const std::string& printer) {
    // Early returns hand back the defaults of QueueState. reached becomes true only after a
    // successful answer, so look at it before the other fields.
    QueueState q;
    if (printer.empty()) return q;
    http_t* http = connectServer();
    if (!http) return q;
    static const char* const wanted[] = {"printer-state", "printer-state-reasons",
                                         "printer-is-accepting-jobs"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 spoolerUri("/printers/" + printer).c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(sizeof wanted / sizeof *wanted), nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
        q.reached = true;
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
            q.stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
        if (ipp_attribute_t* a =
                ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
            q.accepting = ippGetBoolean(a, 0) != 0;
        // IPP_TAG_ZERO matches a value of any type. "none" is the keyword for having no reasons,
        // so it is dropped and the list stays empty.
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_ZERO))
            for (int i = 0; i < ippGetCount(a); ++i) {
                const char* r = ippGetString(a, i, nullptr);
                if (r && std::strcmp(r, "none") != 0) q.reasons.emplace_back(r);
            }
    }
    ippDelete(response);
    httpClose(http);
    return q;
}

// Unknown also covers a missing connection and a refused request, so it does not mean that the job
// has ended.
JobState jobState(int jobId) {
    if (jobId <= 0) return JobState::Unknown;
    http_t* http = connectServer();
    if (!http) return JobState::Unknown;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 spoolerUri("/jobs/" + std::to_string(jobId)).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    ipp_t* response = cupsDoRequest(http, request, "/");
    JobState state = JobState::Unknown;
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
            switch (ippGetInteger(a, 0)) {
                case IPP_JSTATE_PENDING:
                    state = JobState::Pending;
                    break;
                case IPP_JSTATE_HELD:
                    state = JobState::Held;
                    break;
                case IPP_JSTATE_PROCESSING:
                    state = JobState::Processing;
                    break;
                case IPP_JSTATE_STOPPED:
                    state = JobState::Stopped;
                    break;
                case IPP_JSTATE_CANCELED:
                    state = JobState::Canceled;
                    break;
                case IPP_JSTATE_ABORTED:
                    state = JobState::Aborted;
                    break;
                case IPP_JSTATE_COMPLETED:
                    state = JobState::Completed;
                    break;
            }
        }
    ippDelete(response);
    httpClose(http);
    return state;
}

bool cancelJob(const std::string& printer, int jobId) {
    if (jobId <= 0) return false;
    http_t* http = connectServer();
    if (!http) return false;
    const int ok = cupsCancelJob2(http, printer.c_str(), jobId, 0);
    httpClose(http);
    return ok == 1;
}

Status sendDocument(const std::string& printer, const std::string& title, std::string_view bytes,
                    const std::string& mimeType, int* jobId) {
    detail::SpoolJob job;
    if (Status s = job.connect(printer); !s.ok()) return s;
    if (Status s = job.create(title, false, Stage::NewJob); !s.ok()) return s;
    // Handed out as soon as the job exists, so the caller can hold an id even when a later step
    // fails and the job is cancelled.
    if (jobId) *jobId = job.jobId();
    if (Status s = job.startDocument(title, mimeType.c_str(), Stage::Write); !s.ok()) return s;
    if (Status s = job.writeData(bytes, Stage::Write); !s.ok()) return s;
    return job.finishDocument(Stage::Close);
}

// The job is created held, so nothing prints while the file is read and sent; release() at the end
// lets it go. A return before that leaves the cancelling to the destructor.
Status spoolFile(const std::string& printer, const std::string& path, const std::string& title,
                 int* jobId) {
    detail::SpoolJob job;
    if (Status s = job.connect(printer); !s.ok()) return s;
    if (Status s = job.create(title, true, Stage::NewJob); !s.ok()) return s;
    if (jobId) *jobId = job.jobId();

    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return failure(Stage::Copy, e, std::string(std::strerror(e)) + ": " + path);
    }
    char buf[65536];
    ssize_t n;
    // A result of 0 is the end of the file. A read interrupted by a signal is repeated; for other
    // errors errno is saved before close() can change it.
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return failure(Stage::Copy, e, std::string(std::strerror(e)) + ": " + path);
        }
        content.append(buf, size_t(n));
    }
    ::close(fd);

    if (Status s = job.startDocument(title, CUPS_FORMAT_RAW, Stage::Copy); !s.ok()) return s;
    if (Status s = job.writeData(content, Stage::Copy); !s.ok()) return s;
    if (Status s = job.finishDocument(Stage::Copy); !s.ok()) return s;
    return job.release(Stage::Schedule);
}

}  // namespace print
