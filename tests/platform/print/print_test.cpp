/*
 * Checks that print jobs arrive byte for byte, whether they go to a file, over TCP to a fake
 * printer or to a CUPS queue, and that failures are reported with the stage they happened in. Port
 * tests follow one path: open a target, write, close, then compare what the receiving side holds.
 * Spooler tests share the current printer, which is process-wide state, so their fixture clears it
 * before each test. Receivers work on their own time, so the tests wait for a job before reading
 * the job list. Code page conversion is checked separately, without a device.
 */
#include "platform/print/print.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cups_fixture.h"
#include "fake_printer.h"

namespace {

// Binary mode keeps "\r\n" as it is on disk. A file that can't be opened gives an empty string, so
// a missing file shows up as a failed comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so the template must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/korav-print-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(PortTest, FileTakesExactlyTheBytesAndLosesItsOldContent) {
    const std::string path = dir + "/LPT1";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the port opens the file. It has 30 bytes against the 10 written below, so a missing
    // truncation would leave a visible tail.
    std::ofstream(path) << "an older and much longer label";
    print::Port port;
    ASSERT_TRUE(port.open(path).ok());
    EXPECT_TRUE(port.write("^XA\xC3\xA7^XZ\r\n").ok());
    EXPECT_TRUE(port.close().ok());
    EXPECT_EQ(readFile(path), "^XA\xC3\xA7^XZ\r\n");
    EXPECT_FALSE(port.isOpen());
}

TEST_F(PortTest, EachFailureNamesItsStage) {
    print::Port port;
    // An empty target is turned down before a device is tried, hence Prepare and not Open.
    print::Status s = port.open("");
    EXPECT_EQ(s.stage, print::Stage::Prepare);

    s = port.open(dir + "/no-such-folder/LPT1");
    EXPECT_EQ(s.stage, print::Stage::Open);
    EXPECT_EQ(s.code, ENOENT);
    EXPECT_FALSE(port.isOpen());

    if (::geteuid() != 0) {  // root writes through a read-only mode
        const std::string ro = dir + "/read-only";
        std::ofstream(ro) << "x";
        ::chmod(ro.c_str(), 0444);
        EXPECT_EQ(port.open(ro).stage, print::Stage::Open);
    }

    // A device that takes no byte: the port still closes after the failed write.
    ASSERT_TRUE(port.open("/dev/full").ok());
    // On Linux /dev/full opens normally and fails each write with ENOSPC, which separates the
    // write stage from the open stage.
    s = port.write("^XA^XZ");
    EXPECT_EQ(s.stage, print::Stage::Write);
    EXPECT_EQ(s.code, ENOSPC);
    EXPECT_TRUE(port.close().ok());
}

TEST(TcpPortTest, NetworkPrinterGetsTheWholeJob) {
    FakePrinter printer;
    print::Port port;
    ASSERT_TRUE(port.open(printer.address()).ok());
    const std::string job = "^XA^FO30,30^FDPeças 12,50 kg^FS^XZ\r\n";
    EXPECT_TRUE(port.write(job).ok());
    EXPECT_TRUE(port.close().ok());
    // The job may be recorded after close() has returned. The ASSERT also keeps jobs()[0] from
    // being read on an empty list.
    ASSERT_TRUE(printer.waitJobs(1));
    EXPECT_EQ(printer.jobs()[0], job);
}

TEST(TcpPortTest, PrinterThatKeepsTheLineOpenIsLetGo) {
    ::setenv("KORAV_PRINT_TCP_CLOSE_WAIT_MS", "50", 1);
    FakePrinter printer(FakePrinter::Mode::KeepsOpen);
    print::Port port;
    ASSERT_TRUE(port.open(printer.address()).ok());
    EXPECT_TRUE(port.write("^XA^XZ").ok());
    // Closing succeeds although the printer never ends its side of the connection: the job counts
    // as delivered.
    EXPECT_TRUE(port.close().ok());
    ::unsetenv("KORAV_PRINT_TCP_CLOSE_WAIT_MS");
    ASSERT_TRUE(printer.waitJobs(1));
    EXPECT_EQ(printer.jobs()[0], "^XA^XZ");
}

TEST(TcpPortTest, AddressesThatAreNoneFailWhilePreparing) {
    print::Port port;
    // In order: no host, an empty host, a port that isn't a number, port 0, a port above 65535 and
    // an unclosed IPv6 bracket. The last one also has its scheme in capitals. Prepare shows that
    // it was taken for an address, since a missing file path would fail with Open.
    for (const char* target : {"tcp://", "tcp://:9100", "tcp://127.0.0.1:abc", "tcp://127.0.0.1:0",
                               "tcp://127.0.0.1:70000", "TCP://[::1"})
        EXPECT_EQ(port.open(target).stage, print::Stage::Prepare) << target;
}

TEST(TcpPortTest, MisbehavingPrintersFailTheJob) {
    print::Port port;
    // The same Port is used through the whole test, so this failed open must leave it fit to open
    // the next target.
    print::Status s = port.open("tcp://127.0.0.1:" + std::to_string(FakePrinter::refusingPort()));
    EXPECT_EQ(s.stage, print::Stage::Open);
    EXPECT_EQ(s.code, ECONNREFUSED);

    // Took the whole job, then reset the line instead of closing it.
    FakePrinter resets(FakePrinter::Mode::ResetAtEnd);
    ASSERT_TRUE(port.open(resets.address()).ok());
    EXPECT_TRUE(port.write("^XA^XZ").ok());
    // The write has already reported success, so the reset only becomes visible here. A caller
    // that ignores the result of close() would take this job for printed.
    s = port.close();
    EXPECT_EQ(s.stage, print::Stage::Close);
    EXPECT_EQ(s.code, ECONNRESET);

    // Dropped the job halfway: depending on how far the bytes got, the write or the close fails.
    FakePrinter drops(FakePrinter::Mode::DropAfter, 100);
    ASSERT_TRUE(port.open(drops.address()).ok());
    // 32 << 20 is 33,554,432 bytes, far more than the 100 given to DropAfter, so the line drops
    // while most of the job is still to come.
    const print::Status w = port.write(std::string(32 << 20, 'Z'));
    const print::Status c = port.close();
    EXPECT_TRUE(!w.ok() || !c.ok());
    EXPECT_TRUE(drops.jobs().empty());
}

TEST(CodePageTest, StationTextsRoundTripThroughCp1252) {
    const std::string utf8 = "Peças 12,50 kg – Produção €";
    const std::string cp = print::toCodePage(utf8);
    // The literal is split after \xE7 because a hex escape takes every hex digit that follows, and
    // the "a" of "as" is one.
    EXPECT_EQ(cp,
              "Pe\xE7"
              "as 12,50 kg \x96 Produ\xE7\xE3o \x80");
    EXPECT_EQ(print::fromCodePage(cp), utf8);
    // What the code page lacks, and broken UTF-8, become "?" without losing the rest.
    EXPECT_EQ(print::toCodePage("A烟B\xC3"), "A?B?");
    // 0x81 has no character in Windows-1252, so it comes back as "?". The "B" stands in its own
    // literal because it would otherwise be read as part of the escape.
    EXPECT_EQ(print::fromCodePage("A\x81"
                                  "B"),
              "A?B");
}

// Sets up a CUPS server and a scratch folder for each test. GoogleTest runs TearDown even when
// SetUp stopped early, so dir may still be empty there and is checked before anything is removed.
class SpoolerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KORAV_USE_CUPS(cups);
        // An empty name drops the choice made by an earlier test, so currentPrinter() falls back
        // to the spooler's default again.
        print::setCurrentPrinter("");
        char tmpl[] = "/tmp/korav-spool-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    CupsServer* cups = nullptr;
    std::string dir;
};

TEST_F(SpoolerTest, QueuesAndTheCurrentPrinter) {
    EXPECT_EQ(print::printers(), (std::vector<std::string>{"Etiquetas", "Zebra-Generic-ZPL"}));
    EXPECT_EQ(print::currentPrinter(), "Etiquetas") << "the spooler's default";
    print::setCurrentPrinter("Zebra-Generic-ZPL");
    EXPECT_EQ(print::currentPrinter(), "Zebra-Generic-ZPL");
    EXPECT_EQ(print::defaultPrinter(), "Etiquetas") << "the current printer is not the default";
    print::setCurrentPrinter("");
    EXPECT_EQ(print::currentPrinter(), "Etiquetas");
}

TEST_F(SpoolerTest, RawJobAndSpooledFileArriveByteForByte) {
    // The list may already hold jobs from earlier tests, so the test waits for one more than the
    // present count and then looks at the last entry.
    const size_t before = cups->generic.jobs().size();
    const std::string zpl = "^XA^FDCaixa 0001^FS^XZ";  // no line break added
    ASSERT_TRUE(print::sendRawJob("Zebra-Generic-ZPL", "Spooler Document Name", zpl).ok());
    ASSERT_TRUE(cups->generic.waitJobs(before + 1));
    EXPECT_EQ(cups->generic.jobs().back(), zpl);

    const std::string file = dir + "/etiqueta_0001";
    // A lone 0xE7 before "a" is not valid UTF-8, so any re-encoding on the way to the queue would
    // change these bytes.
    const std::string bytes =
        "LINHA 1\r\nPe\xE7"
        "as\r\n";
    std::ofstream(file, std::ios::binary) << bytes;
    const size_t antes = cups->etiquetas.jobs().size();
    int job = 0;
    ASSERT_TRUE(print::spoolFile("Etiquetas", file, "etiqueta_0001", &job).ok());
    EXPECT_GT(job, 0);
    ASSERT_TRUE(cups->etiquetas.waitJobs(antes + 1)) << "a held job that was never released";
    EXPECT_EQ(cups->etiquetas.jobs().back(), bytes);
    EXPECT_TRUE(std::filesystem::exists(file)) << "the caller deletes its file";
}

TEST_F(SpoolerTest, DriverTextGoesToTheCurrentPrinter) {
    print::setCurrentPrinter("Zebra-Generic-ZPL");
    const size_t before = cups->generic.jobs().size();
    print::Port port;
    // Only a title is passed here. The destination comes from the current printer set above, and
    // the text is expected to arrive still in UTF-8.
    ASSERT_TRUE(port.openDriverText("Etiqueta").ok());
    EXPECT_TRUE(port.write("Caixa 0001 – 12,50 kg\r\n").ok());
    EXPECT_TRUE(port.close().ok());
    ASSERT_TRUE(cups->generic.waitJobs(before + 1));
    EXPECT_EQ(cups->generic.jobs().back(), "Caixa 0001 – 12,50 kg\r\n");
}

TEST_F(SpoolerTest, FailuresNameTheirStage) {
    // Neither the queue nor the file exists. Getting Open and not Copy shows that the queue is
    // checked before the file is read.
    print::Status s = print::spoolFile("Nao-Existe", dir + "/x", "x");
    EXPECT_EQ(s.stage, print::Stage::Open);
    EXPECT_NE(s.code, 0);
    // An empty queue name is an error and does not stand for the current or default printer.
    EXPECT_EQ(print::sendRawJob("", "x", "y").stage, print::Stage::Open);

    s = print::spoolFile("Etiquetas", dir + "/missing-label", "missing-label");
    EXPECT_EQ(s.stage, print::Stage::Copy);
    EXPECT_EQ(s.code, ENOENT);
}

}  // namespace
