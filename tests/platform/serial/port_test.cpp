/*
 * Drives the serial port through a pseudo-terminal: the port opens the slave side while the test
 * plays the device on the master side. Received bytes go from the port to an attached framer,
 * which emits a signal for each packet, so the tests run the Qt event loop through
 * QSignalSpy::wait to let them through. Line settings are read back from the kernel and not only
 * from the port's own getters. The later tests cover purging, reading past the framer and a device
 * that goes away.
 */
#include "platform/serial/port.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <thread>

#include "platform/serial/data_packet.h"
#include "support/pty.h"

namespace {

class SerialPort : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both must outlast this function.
        static int argc = 1;
        static char arg0[] = "port_test";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    // The line as the kernel holds it: a master reads its slave's settings.
    termios line() const {
        // Starts at zero, so a failed tcgetattr gives cleared flags and not random ones.
        termios t{};
        tcgetattr(pty.masterFd(), &t);
        return t;
    }

    // Each test gets its own terminal. It is destroyed after the test body, so ports declared
    // there are closed first.
    support::Pty pty;
};

TEST_F(SerialPort, StartsAsCom1At9600Baud8N1) {
    serial::Port port;
    EXPECT_EQ(port.settings(), serial::Settings{});
    EXPECT_EQ(port.portName(), "COM1");
    EXPECT_EQ(port.baudRate(), 9600);
    EXPECT_EQ(port.dataBits(), 8);
}

TEST_F(SerialPort, OpensExclusively) {
    serial::Port first, second;
    first.setPortName(pty.slavePath());
    second.setPortName(pty.slavePath());
    ASSERT_TRUE(first.open()) << first.errorString();
    // The second open fails while the first port holds the device, and available() gives the same
    // answer. Closing the first port frees the device at once.
    EXPECT_FALSE(second.open());
    EXPECT_FALSE(second.errorString().empty());
    EXPECT_FALSE(serial::Port::available(pty.slavePath()));
    first.close();
    EXPECT_TRUE(serial::Port::available(pty.slavePath()));
    EXPECT_TRUE(second.open()) << second.errorString();
}

TEST_F(SerialPort, MissingDeviceDoesNotOpen) {
    serial::Port port;
    port.setPortName("/dev/korav-no-such-port");
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(serial::Port::available("/dev/korav-no-such-port"));
}

TEST_F(SerialPort, AppliesSettingsOnOpenAndWhileOpen) {
    serial::Port port;
    serial::Settings s;
    s.portName = pty.slavePath();
    s.baudRate = 19200;
    s.dataBits = 7;
    s.stopBits = serial::StopBits::Two;
    s.parity = serial::Parity::Even;
    s.flowControl = serial::FlowControl::Hardware;
    // The port is still closed, so the settings are only stored here and reach the line in open().
    ASSERT_TRUE(port.setSettings(s));
    ASSERT_TRUE(port.open()) << port.errorString();
    // A pseudo-terminal always holds 8 data bits and no parity bit, whatever it is told; the
    // rest of the line settings reach the kernel as on a real port.
    termios t = line();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & PARODD);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);

    EXPECT_TRUE(port.setBaudRate(57600));
    EXPECT_TRUE(port.setDataBits(5));
    EXPECT_TRUE(port.setStopBits(serial::StopBits::OneAndHalf));
    EXPECT_TRUE(port.setParity(serial::Parity::Odd));
    EXPECT_TRUE(port.setFlowControl(serial::FlowControl::Software));
    // The earlier termios was a copy, so the line has to be read again to see the changes made
    // while open.
    t = line();
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_TRUE(t.c_cflag & CSTOPB);  // one and a half with five data bits
    EXPECT_TRUE(t.c_cflag & PARODD);
    // Choosing software flow control must also switch the hardware kind off, not just add IXON to
    // it.
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_EQ(port.stopBits(), serial::StopBits::OneAndHalf);
    EXPECT_EQ(port.dataBits(), 5);
    EXPECT_EQ(port.parity(), serial::Parity::Odd);

    // A refused value leaves the setting as it was: 9 is rejected and the port stays at 5 data
    // bits.
    EXPECT_FALSE(port.setDataBits(9));
    EXPECT_EQ(port.dataBits(), 5);
    // A rate outside the standard ones (the scale table has 14400, 56000, 128000, 256000).
    EXPECT_TRUE(port.setBaudRate(14400)) << port.errorString();
    EXPECT_FALSE(port.setPortName("COM2"));  // not while open
}

TEST_F(SerialPort, BytesFromTheDeviceArriveAsPackets) {
    serial::Port port;
    serial::DataPacket framer;
    port.setPortName(pty.slavePath());
    framer.setPort(&port);
    framer.setStartText("\x02");
    framer.setEndText("\x03");
    // The spy is connected before the port opens, so no packet can be missed.
    QSignalSpy packets(&framer, &serial::DataPacket::packet);
    ASSERT_TRUE(port.open()) << port.errorString();

    // This burst ends inside a frame: "noise" is dropped and "0012" waits in the framer until "34
    // ST" and the end text arrive with the next write.
    pty.write(
        "noise\x02"
        "0012");
    pty.write(
        "34 ST\x03\x02"
        "001235 ST\x03");
    while (packets.size() < 2) ASSERT_TRUE(packets.wait(5000));
    EXPECT_EQ(packets[0][0].toByteArray(), QByteArray("001234 ST"));
    EXPECT_EQ(packets[1][0].toByteArray(), QByteArray("001235 ST"));

    // Every byte value passes through as one character.
    pty.write(std::string("\x02\x00\xff\x80\x03", 5));
    ASSERT_TRUE(packets.wait(5000));
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(packets[2][0].toByteArray(), QByteArray("\x00\xff\x80", 3));
}

TEST_F(SerialPort, WritesReachTheDevice) {
    serial::Port port;
    port.setPortName(pty.slavePath());
    ASSERT_TRUE(port.open()) << port.errorString();
    EXPECT_TRUE(port.write("P\r\n"));
    std::string got;
    // The bytes may arrive in several reads, so it collects until all three are there, with 50
    // reads as the limit. Getting "\r\n" back unchanged shows that line ends are not translated on
    // output.
    for (int i = 0; i < 50 && got.size() < 3; ++i) got += pty.read(100);
    EXPECT_EQ(got, "P\r\n");
}

TEST_F(SerialPort, PurgeDiscardsWhatWaitsAndResetsTheFramer) {
    serial::Port port;
    serial::DataPacket framer;
    port.setPortName(pty.slavePath());
    ASSERT_TRUE(port.open()) << port.errorString();
    QSignalSpy ready(&port, &serial::Port::readyRead);
    pty.write("stale");
    // The bytes must have arrived before the purge, or they would come in after it and be found by
    // readAll().
    ASSERT_TRUE(ready.wait(5000));
    port.purge();
    EXPECT_EQ(port.readAll(), "");

    framer.setPort(&port);
    framer.setEndText("\r");
    QSignalSpy packets(&framer, &serial::DataPacket::packet);
    // There is no end text yet, so "half" stays in the framer. If the purge didn't reach the
    // framer, the packet below would be "halfline".
    pty.write("half");
    ASSERT_TRUE(ready.wait(5000));
    // From the reading thread the purge is queued to the port's thread.
    std::thread([&] { port.purge(); }).join();
    // Connecting only now is early enough: the purge is queued to this thread and can't run before
    // wait() starts the event loop.
    QSignalSpy purged(&port, &serial::Port::purged);
    ASSERT_TRUE(purged.wait(5000));
    pty.write("line\r");
    ASSERT_TRUE(packets.wait(5000));
    EXPECT_EQ(packets[0][0].toByteArray(), QByteArray("line"));
}

TEST_F(SerialPort, ProbeReadTakesBytesBeforeTheFramer) {
    serial::Port port;
    serial::DataPacket framer;
    port.setPortName(pty.slavePath());
    framer.setPort(&port);
    framer.setEndText("\r");
    QSignalSpy packets(&framer, &serial::DataPacket::packet);
    ASSERT_TRUE(port.open()) << port.errorString();
    EXPECT_EQ(port.read(1024, 4), "");  // a silent line gives nothing
    pty.write("001234\r");
    std::string got;
    // read() takes the bytes straight from the port while no event loop is running, so the framer
    // isn't told about them.
    for (int i = 0; i < 100 && got.size() < 7; ++i) got += port.read(1024, 50);
    EXPECT_EQ(got, "001234\r");
    // Gives a notification that is still waiting the chance to reach the framer. The count must
    // stay at zero even then.
    QCoreApplication::processEvents();
    EXPECT_EQ(packets.size(), 0);
}

TEST_F(SerialPort, DeviceThatDisappearsClosesThePort) {
    serial::Port port;
    serial::DataPacket framer;
    port.setPortName(pty.slavePath());
    framer.setPort(&port);
    framer.setEndText("\r");
    QSignalSpy lost(&port, &serial::Port::lost);
    ASSERT_TRUE(port.open()) << port.errorString();
    pty.write("partial");
    pty.closeMaster();
    ASSERT_TRUE(lost.wait(5000));
    // Once the device is lost the port has closed itself. Reads then give nothing, a write fails,
    // and purge() and close() must still be callable.
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.readAll(), "");
    EXPECT_EQ(port.read(10, 10), "");
    EXPECT_FALSE(port.write("x"));
    port.purge();
    port.close();
}

}  // namespace
