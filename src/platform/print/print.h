#pragma once
// Printer output without page rendering: raw bytes to a device or file, to a network label printer
// over raw TCP, or to a spooler queue (CUPS) as a raw job, and plain text through the current
// printer's driver. No business rule lives here: every operation tells which stage failed, with
// the system's own code and text, and the caller words its own message.
//
// Thread safety
// - Every call may run on any thread. A Port is used by one thread at a time.
// - The current printer is one value per process, read and changed under a lock.
// - Spooler calls open their own connection to the print server, so calls of several threads run
//   side by side.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/print/host_status.h"

namespace print {

enum class Stage {
    None,      // nothing failed
    Prepare,   // choosing or preparing the target (a malformed address, an empty name)
    Open,      // opening the device, connecting to the printer, reaching the spooler's queue
    Write,     // writing the bytes
    Close,     // closing (for a network printer: the printer did not take the whole job)
    NewJob,    // the spooler refused a new job
    Copy,      // the job's document could not be handed over (also: the file cannot be read)
    Schedule,  // the spooler did not release the job for printing
};

struct Status {
    Stage stage = Stage::None;  // the stage that failed
    int code = 0;               // errno, or the spooler's IPP status; never 0 on failure
    std::string detail;         // the system's own text of the failure
    bool ok() const { return stage == Stage::None; }
};

// The print server of every spooler call: "" (default) leaves the choice to libcups
// (CUPS_SERVER, client.conf, the local scheduler); a socket path or "host[:port]" names one.
void setServer(const std::string& server);

// Installed queues in the spooler's order (by name). Empty when the spooler cannot be reached.
std::vector<std::string> printers();
// The process's current printer: the one set last, else the spooler's default ("" when none).
std::string currentPrinter();
// The spooler's default queue, whatever the process's current printer ("" when none).
std::string defaultPrinter();
void setCurrentPrinter(const std::string& name);

// One raw job of bytes: reach the queue (Open), create the job named title (NewJob), send the
// bytes as one raw document (Write) and close it (Close). A job started and not completed is
// cancelled.
Status sendRawJob(const std::string& printer, const std::string& title, std::string_view bytes,
                  int* jobId = nullptr);

// A queue's state as the spooler reports it: stopped (disabled, or its printer in an error the
// backend reported) and the printer's state reasons ("media-empty-error", "paused", ...).
struct QueueState {
    bool reached = false;  // the spooler answered for this queue
    bool stopped = false;
    bool accepting = true;
    std::vector<std::string> reasons;  // "none" is left out
};
QueueState queueState(const std::string& printer);

enum class JobState { Unknown, Pending, Held, Processing, Stopped, Canceled, Aborted, Completed };
JobState jobState(int jobId);
// Cancels a job that has not printed; false when the spooler refused.
bool cancelJob(const std::string& printer, int jobId);

// One job of a typed document (a PDF page set, say) that the spooler's filters turn into what the
// queue's printer takes; stages as for sendRawJob. jobId, when given, receives the job's number.
Status sendDocument(const std::string& printer, const std::string& title, std::string_view bytes,
                    const std::string& mimeType, int* jobId = nullptr);
// Spools a file as it is: reach the queue (Open), create a held job named title (NewJob), send the
// file as its raw document (Copy; a file that cannot be read fails here), release the job for
// printing (Schedule). A job that is not released is cancelled. jobId, when given, receives the
// job's number.
Status spoolFile(const std::string& printer, const std::string& path, const std::string& title,
                 int* jobId = nullptr);

// An output port: a device or file path (opened for writing, content replaced), a network label
// printer "tcp://HOST[:PORT]" (port 9100 by default; "[v6addr]" for IPv6), or a plain-text job
// through the current printer's driver.
class Port {
  public:
    Port();
    ~Port();  // closes what is still open, ignoring failures
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    Status open(const std::string& target);
    // A text/plain job on currentPrinter(): the spooler's text filter and the printer's driver
    // lay it out. Write sends the text (UTF-8), Close ends the document.
    Status openDriverText(const std::string& title);
    Status write(std::string_view bytes);
    // Ends the output; for a network printer, half-closes and waits for the printer to close in
    // turn (at most print/tcp_close_wait_ms of the settings, default 1000), so a printer that
    // resets the connection instead is a failure.
    Status close();
    bool isOpen() const;

    // A network printer can be asked its state on the job's own connection; other ports cannot.
    bool canAskStatus() const;
    enum class Reply {
        Answered,  // status holds the printer's answer
        Silent,    // not a byte within the time given
        Garbled,   // bytes that are no answer, half an answer, or more than any answer holds
        Lost,      // the connection is gone, or the port cannot be asked
    };
    // Sends the host status request (~HS) and waits at most timeoutMs for the three lines.
    // Bytes still unread from earlier (a late answer) are dropped first, so the answer is to this
    // request or later.
    Reply askHostStatus(HostStatus& status, int timeoutMs);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The station's 8-bit code page for files and ports that take it: print/codepage of the
// settings, default CP1252 (the plant PCs' Windows code page).
std::string codePage();
// UTF-8 to the code page; characters it lacks (and broken UTF-8) become "?".
std::string toCodePage(std::string_view utf8);
// Code page bytes to UTF-8; bytes the code page leaves undefined become "?".
std::string fromCodePage(std::string_view bytes);

}  // namespace print
