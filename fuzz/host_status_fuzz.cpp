// The printer's host status answer: never a crash; an answer that parses, written again as a
// printer writes it, parses to the same state.
#include <cstdint>
#include <string_view>

#include "fuzz_util.h"
#include "platform/print/host_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const print::HostStatusResult r = print::parseHostStatus(bytes);
    KORAV_CHECK(r.consumed <= size);
    if (r.parse != print::HostStatusParse::Complete) return 0;
    KORAV_CHECK(r.status.formatsInBuffer >= 0 && r.status.labelsRemaining >= 0);
    const print::HostStatusResult again = print::parseHostStatus(print::formatHostStatus(r.status));
    KORAV_CHECK(again.parse == print::HostStatusParse::Complete);
    KORAV_CHECK(again.status == r.status);
    return 0;
}
