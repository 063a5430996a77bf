#include "platform/serial/packet_framer.h"

namespace serial {

void PacketFramer::setStartText(std::string text) {
    start_ = std::move(text);
    reset();
}

void PacketFramer::setEndText(std::string text) {
    end_ = std::move(text);
    reset();
}

void PacketFramer::reset() {
    buffer_.clear();
    inFrame_ = false;
}

std::vector<std::string> PacketFramer::feed(std::string_view burst) {
    std::vector<std::string> packets;
    if (end_.empty()) {
        if (!burst.empty()) packets.emplace_back(burst);
        return packets;
    }
    // One character at a time, so the packets do not depend on where a burst was split.
    for (char c : burst) feedFramed(c, packets);
    return packets;
}

void PacketFramer::feedFramed(char c, std::vector<std::string>& out) {
    buffer_ += c;
    if (!inFrame_ && !start_.empty()) {
        if (buffer_.ends_with(start_)) {
            inFrame_ = true;
            buffer_.clear();
            return;
        }
        // Keep only what may still grow into the start text.
        size_t drop = 0;
        while (drop < buffer_.size() &&
               !std::string_view(start_).starts_with(std::string_view(buffer_).substr(drop)))
            ++drop;
        buffer_.erase(0, drop);
        return;
    }
    if (buffer_.ends_with(end_)) {
        out.push_back(buffer_.substr(0, buffer_.size() - end_.size()));
        buffer_.clear();
        inFrame_ = false;
        return;
    }
    if (start_.size() + buffer_.size() >= kMaxFrame) {
        buffer_.clear();
        inFrame_ = false;
    }
}

}  // namespace serial
