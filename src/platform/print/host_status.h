#pragma once
// A label printer's host status: its answer to "~HS", three lines each framed by STX (0x02) and
// ETX (0x03), fields separated by commas:
//
//   line 1  aaa,b,c,dddd,eee,f,g,h,iii,j,k,l   b paper out, c paused, eee formats in the receive
//                                              buffer, f buffer full
//   line 2  mmm,n,o,p,q,r,s,t,uuuuuuuu,v,www   o head up (open), p ribbon out, uuuuuuuu labels
//                                              remaining in the batch
//   line 3  xxxx,y
//
// The parser is a plain function over the bytes received; it tells a complete answer from one
// still coming and from bytes that are no answer at all.
#include <cstddef>
#include <string>
#include <string_view>

namespace print {

struct HostStatus {
    bool paperOut = false;
    bool paused = false;
    bool bufferFull = false;
    bool headUp = false;
    bool ribbonOut = false;
    int formatsInBuffer = 0;
    long labelsRemaining = 0;

    // The printer cannot print until someone acts on it.
    bool trouble() const { return paperOut || paused || headUp || ribbonOut; }
    // Every label it was sent is out: nothing in the buffer, nothing left of the batch.
    bool idle() const { return formatsInBuffer == 0 && labelsRemaining == 0; }
    bool operator==(const HostStatus&) const = default;
};

enum class HostStatusParse {
    Complete,    // three well-formed lines: status holds the answer
    Incomplete,  // nothing wrong so far, the rest has not come yet
    Invalid,     // bytes that are no host status (a broken frame, a field that is no number)
};

struct HostStatusResult {
    HostStatusParse parse = HostStatusParse::Incomplete;
    HostStatus status;
    size_t consumed = 0;  // bytes up to the end of the third line when Complete
};

// Bytes before the first STX and between the lines (the printer's CR LF, an echo) are skipped;
// a line longer than any real answer's, an STX inside a line, a missing field or a field that is
// not the digits it must be make the answer Invalid.
HostStatusResult parseHostStatus(std::string_view bytes);

// The answer a printer in this state sends (the fields this layer does not read as a printer
// reports them when idle), CR LF after each line.
std::string formatHostStatus(const HostStatus& status);

// The request itself.
inline constexpr std::string_view kHostStatusRequest = "~HS";

}  // namespace print
