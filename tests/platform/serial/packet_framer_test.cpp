/*
 * Checks how a stream of bytes is cut into packets by an optional start text and an end text. A
 * table of cases states the rules, each run on a fresh framer that receives its bursts in order. A
 * randomised test then compares a framer fed in one call with one fed in small pieces, which must
 * give the same packets. The last test covers reset(), which drops a frame that has only partly
 * arrived.
 */
#include "platform/serial/packet_framer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Packets = std::vector<std::string>;

// One rule: the two texts, the bursts in the order they arrive and the packets expected from all
// of them together. It doesn't say which burst completes a packet.
struct Case {
    const char* name;
    std::string start, end;
    std::vector<std::string> bursts;
    Packets expected;
};

Packets feedAll(serial::PacketFramer& f, const std::vector<std::string>& bursts) {
    Packets out;
    for (const auto& b : bursts)
        for (auto& p : f.feed(b)) out.push_back(p);
    return out;
}

// One character short of the 1024 limit. It must be defined before kCases, which uses it while
// being initialised in the same file.
const std::string kA1023(1023, 'a');

// The limit counts start and end text: 1 + 1022 + 1 = 1024 is delivered, while a start text
// followed by 1023 characters is dropped, and so is the "b" that comes after it without a start.
// In "AAAB1" the third A breaks the match of "AAB", but the last two must be kept as its
// beginning. With "AB" and "BC", the B of the start text can't also begin the end text, so "ABC"
// and "BC" give "C". Literals are split where a hex escape would swallow the digits after it.
const Case kCases[] = {
    {"scale frame",
     "\x02",
     "\x03",
     {"\x02"
      "001234 ST\x03"},
     {"001234 ST"}},
    {"noise before the start text is dropped",
     "\x02",
     "\x03",
     {"zz\x03q\x02"
      "12\x03"},
     {"12"}},
    {"several packets in one burst",
     "\x02",
     "\x03",
     {"\x02"
      "1\x03\x02"
      "2\x03\x02"
      "3"},
     {"1", "2"}},
    {"frame split over bursts",
     "\x02",
     "\x03",
     {"\x02"
      "00",
      "12", "34\x03"},
     {"001234"}},
    {"start text split over bursts", "AB", "\r", {"xA", "B12\r"}, {"12"}},
    {"start text overlapping itself", "AAB", "\r", {"AAAB1\r"}, {"1"}},
    {"end text split over bursts", "", "\r\n", {"12\r", "\n34\r", "\n"}, {"12", "34"}},
    {"end text only: one packet per line",
     "",
     "\r",
     {"123\r456\r78", "9\r"},
     {"123", "456", "789"}},
    {"end text looked for after the start text", "AB", "BC", {"ABC", "BC"}, {"C"}},
    {"empty packet", "\x02", "\x03", {"\x02\x03"}, {""}},
    {"matching is case-sensitive", "ab", "\r", {"AB1\rab2\r"}, {"2"}},
    {"no end text: each burst as it came",
     "\x02",
     "",
     {"\x02"
      "abc\r",
      "de", ""},
     {"\x02"
      "abc\r",
      "de"}},
    {"1024 characters without an end are discarded",
     "\x02",
     "\x03",
     {"\x02" + kA1023, "b\x03",
      "\x02"
      "c\x03"},
     {"c"}},
    {"a frame of exactly 1024 characters is delivered",
     "\x02",
     "\x03",
     {"\x02" + std::string(1022, 'a') + "\x03"},
     {std::string(1022, 'a')}},
    {"without a start text the limit counts the body", "", "\r", {kA1023 + "a", "b\r"}, {"b"}},
};

class FramerCase : public ::testing::TestWithParam<Case> {};

TEST_P(FramerCase, CutsPackets) {
    const Case& c = GetParam();
    serial::PacketFramer f;
    f.setStartText(c.start);
    f.setEndText(c.end);
    EXPECT_EQ(feedAll(f, c.bursts), c.expected);
}

// GoogleTest accepts only letters, digits and underscores in these names, so other characters
// become "_". Two case names must still differ after that. The cast is needed because isalnum is
// undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Rules, FramerCase, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
    return n;
});

// With an end text the packets must not depend on how the line split the bytes into bursts.
TEST(PacketFramer, PacketsDoNotDependOnBurstBoundaries) {
    // A fixed seed repeats the same inputs on each run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 rng(1234);
    // With only five characters, the start and end texts turn up often in random input.
    const std::string alphabet = "ab\x02\x03\r";
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const int len = int(rng() % 3000);
        for (int i = 0; i < len; ++i) input += alphabet[rng() % alphabet.size()];
        const std::pair<std::string, std::string> texts[] = {
            {"\x02", "\x03"}, {"", "\r"}, {"ab", "\x03\r"}};
        for (const auto& [start, end] : texts) {
            serial::PacketFramer whole, pieces;
            whole.setStartText(start);
            whole.setEndText(end);
            pieces.setStartText(start);
            pieces.setEndText(end);
            const Packets expected = whole.feed(input);
            Packets got;
            for (size_t i = 0; i < input.size();) {
                // Pieces are 1 to 7 bytes long, so texts of two characters are often split. substr
                // shortens the last piece, and i may then pass the end, which ends the loop.
                const size_t n = 1 + rng() % 7;
                for (auto& p : pieces.feed(std::string_view(input).substr(i, n))) got.push_back(p);
                i += n;
            }
            ASSERT_EQ(got, expected) << "round " << round;
            for (const auto& p : got) EXPECT_LE(p.size(), serial::PacketFramer::kMaxFrame);
        }
    }
}

TEST(PacketFramer, ResetForgetsAPartialFrame) {
    serial::PacketFramer f;
    f.setStartText("\x02");
    f.setEndText("\x03");
    EXPECT_TRUE(f.feed("\x02"
                       "12")
                    .empty());
    // Without the reset the next burst would complete the frame as "1234". After it the framer
    // needs a new start text, so "34" is dropped as noise.
    f.reset();
    EXPECT_EQ(f.pending(), 0u);
    EXPECT_TRUE(f.feed("34\x03").empty());
}

}  // namespace
