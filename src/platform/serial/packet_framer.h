#pragma once
// Cuts the bytes of a serial line into packets by a start text and an end text, as pre-label
// readers and scales frame them. Plain C++ with no Qt, so it can be fed any input (fuzzing).
//
// With an end text:
//   - characters before the start text (when one is set) are discarded;
//   - a packet is what lies between the start text and the first end text after it, both texts
//     removed; several packets in one burst come out in order;
//   - a frame that reaches kMaxFrame characters (start text included) without its end text is
//     discarded, and the start text is looked for again.
//   The packets do not depend on how the bytes were split into bursts.
// Without an end text every non-empty burst is one packet, as it came (no start text is looked
// for or removed).
// Matching is case-sensitive; bytes are characters one to one.
//
// Not thread-safe: one framer is fed by one thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

class PacketFramer {
  public:
    static constexpr size_t kMaxFrame = 1024;

    void setStartText(std::string text);
    void setEndText(std::string text);
    const std::string& startText() const { return start_; }
    const std::string& endText() const { return end_; }

    // Feeds one burst of received bytes; returns the packets it completed, in order.
    std::vector<std::string> feed(std::string_view burst);
    // Forgets any partial frame (after a purge of the port).
    void reset();
    // Characters held for a frame not yet complete.
    size_t pending() const { return buffer_.size(); }

  private:
    void feedFramed(char c, std::vector<std::string>& out);

    std::string start_;
    std::string end_;
    std::string buffer_;    // before sync: a possible beginning of the start text; after: the body
    bool inFrame_ = false;  // the start text was seen (always true without a start text)
};

}  // namespace serial
