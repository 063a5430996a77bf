#include "platform/i18n/format.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace i18n {
namespace {
// Both separators packed into one word so a reader never sees half of a change.
std::atomic<unsigned> g_format{(unsigned(',') << 8) | unsigned('.')};
}  // namespace

NumberFormat numberFormat() {
    unsigned v = g_format.load(std::memory_order_acquire);
    return NumberFormat{char(v >> 8), char(v & 0xff)};
}

void setNumberFormat(NumberFormat f) {
    g_format.store((unsigned((unsigned char)f.decimalSeparator) << 8) |
                       unsigned((unsigned char)f.thousandSeparator),
                   std::memory_order_release);
}

std::string formatGrouped(double value, int decimals) {
    const NumberFormat f = numberFormat();
    // Sized from the number itself: 1e300 or a long fraction has far more than 64 characters.
    const int casas = decimals < 0 ? 0 : decimals;
    const int n = std::snprintf(nullptr, 0, "%.*f", casas, std::fabs(value));
    std::string digits(n > 0 ? size_t(n) : 0, '\0'), frac;
    if (n > 0) std::snprintf(digits.data(), digits.size() + 1, "%.*f", casas, std::fabs(value));
    if (auto dot = digits.find('.'); dot != std::string::npos) {
        frac = digits.substr(dot + 1);
        digits.resize(dot);
    }
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += f.thousandSeparator;
        out += digits[i];
    }
    if (!frac.empty()) out += f.decimalSeparator + frac;
    bool zero = out.find_first_not_of("0.,") == std::string::npos;
    return (value < 0 && !zero ? "-" : "") + out;
}

}  // namespace i18n
