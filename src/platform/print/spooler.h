#pragma once
// Inside the print layer: one job on a CUPS queue, over its own connection to the print server.
#include <string>
#include <string_view>

#include "platform/print/print.h"

typedef struct _http_s http_t;

namespace print::detail {

class SpoolJob {
  public:
    SpoolJob() = default;
    ~SpoolJob();  // cancels a job that was created and not finished, then disconnects
    SpoolJob(const SpoolJob&) = delete;
    SpoolJob& operator=(const SpoolJob&) = delete;

    // Connects and checks that the queue exists (failures at stage Open).
    Status connect(const std::string& printer);
    // Failures of the following are reported at the stage given.
    Status create(const std::string& title, bool held, Stage stage);
    Status startDocument(const std::string& name, const char* format, Stage stage);
    Status writeData(std::string_view bytes, Stage stage);
    Status finishDocument(Stage stage);
    Status release(Stage stage);
    void cancel();
    int jobId() const { return job_; }

  private:
    http_t* http_ = nullptr;
    std::string printer_;
    int job_ = 0;
    bool held_ = false;
    bool documentOpen_ = false;
    bool done_ = false;
};

// A failure of the spooler: the last IPP status and its text.
Status spoolerFailure(Stage stage);

}  // namespace print::detail
