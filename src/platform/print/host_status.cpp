#include "platform/print/host_status.h"

#include <cstdio>
#include <vector>

namespace print {
namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
// The longest line a printer sends is about 40 characters; anything much longer is no answer.
constexpr size_t kMaxLine = 80;
constexpr size_t kMaxField = 8;

// The comma-separated fields of a line; false when one is empty, too long or not all digits.
bool splitDigits(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        const std::string_view f = line.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (f.empty() || f.size() > kMaxField) return false;
        for (char c : f)
            if (c < '0' || c > '9') return false;
        fields.push_back(f);
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

long number(std::string_view f) {
    long v = 0;
    for (char c : f) v = v * 10 + (c - '0');
    return v;
}

// A flag field: "0" or "1".
bool flag(std::string_view f, bool& out) {
    if (f.size() != 1 || (f[0] != '0' && f[0] != '1')) return false;
    out = f[0] == '1';
    return true;
}

}  // namespace

HostStatusResult parseHostStatus(std::string_view bytes) {
    HostStatusResult r;
    std::string_view lines[3];
    size_t found = 0;
    size_t pos = 0;
    while (found < 3) {
        const size_t stx = bytes.find(kStx, pos);
        if (stx == std::string_view::npos) return r;  // Incomplete
        const size_t etx = bytes.find(kEtx, stx + 1);
        const size_t nextStx = bytes.find(kStx, stx + 1);
        if (etx == std::string_view::npos) {
            // A line still coming, unless it is already longer than any real one.
            if (nextStx != std::string_view::npos || bytes.size() - stx - 1 > kMaxLine)
                r.parse = HostStatusParse::Invalid;
            return r;
        }
        if (nextStx < etx || etx - stx - 1 > kMaxLine) {
            r.parse = HostStatusParse::Invalid;
            return r;
        }
        lines[found++] = bytes.substr(stx + 1, etx - stx - 1);
        pos = etx + 1;
    }

    std::vector<std::string_view> f;
    HostStatus& s = r.status;
    r.parse = HostStatusParse::Invalid;
    if (!splitDigits(lines[0], f) || f.size() < 6) return r;
    if (!flag(f[1], s.paperOut) || !flag(f[2], s.paused) || !flag(f[5], s.bufferFull)) return r;
    s.formatsInBuffer = int(number(f[4]));
    if (!splitDigits(lines[1], f) || f.size() < 9) return r;
    if (!flag(f[2], s.headUp) || !flag(f[3], s.ribbonOut)) return r;
    s.labelsRemaining = number(f[8]);
    if (!splitDigits(lines[2], f)) return r;

    r.parse = HostStatusParse::Complete;
    // The CR LF after the third line belongs to the answer.
    while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) ++pos;
    r.consumed = pos;
    return r;
}

std::string formatHostStatus(const HostStatus& s) {
    char buf[160];
    // Counts as wide as a printer writes them, wider when they are larger (the parser takes up to
    // eight digits).
    const int formats = s.formatsInBuffer < 0 ? 0 : s.formatsInBuffer;
    const long remaining = s.labelsRemaining < 0 ? 0 : s.labelsRemaining;
    const int n = std::snprintf(buf, sizeof buf,
                                "\x02"
                                "030,%d,%d,1245,%03d,%d,0,0,000,0,0,0\x03\r\n"
                                "\x02"
                                "001,0,%d,%d,1,2,6,0,%08ld,1,000\x03\r\n"
                                "\x02"
                                "1234,0\x03\r\n",
                                s.paperOut ? 1 : 0, s.paused ? 1 : 0, formats, s.bufferFull ? 1 : 0,
                                s.headUp ? 1 : 0, s.ribbonOut ? 1 : 0, remaining);
    return std::string(buf, size_t(n));
}

}  // namespace print
