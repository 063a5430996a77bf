#pragma once
// A pseudo-terminal pair standing in for a serial line: the code under test opens slavePath() as
// its port, the test plays the device on the master side. Closing the master makes the port
// disappear under whoever holds it open.
#include <string>
#include <string_view>

namespace support {

class Pty {
  public:
    // Opens the pair with the line in raw mode (no echo, no line editing); throws
    // std::runtime_error when the system has no pseudo-terminal to give.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Writes all bytes to the master (the device sends). False when the master is closed.
    bool write(std::string_view bytes);
    // What the port wrote, waiting up to timeoutMs for the first bytes ("" on timeout).
    std::string read(int timeoutMs);

    // The device goes away: the master and the held slave end are closed.
    void closeMaster();
    bool masterOpen() const { return master_ >= 0; }

  private:
    int master_ = -1;
    int slave_ = -1;  // held open so the line keeps its settings and buffers between opens
    std::string slavePath_;
};

}  // namespace support
