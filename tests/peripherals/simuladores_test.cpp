// The peripherals against their simulators: the scale decoder fed by frames over a pseudo-terminal
// (serial port and packet framer) and by the TCP stream, and the pre-label reader's packets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpSocket>
#include <functional>

#include "peripherals/balanca.h"
#include "platform/serial/data_packet.h"
#include "platform/serial/port.h"

namespace {

// Owns one simulator process per test. A test calls start() to get the peer's address, connects to
// it, steers the peer with command(), and waits with until(), which also runs the Qt events that
// deliver the data.
class Simulador : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these
        // must outlast this function; hence static.
        static int argc = 1;
        static char arg0[] = "simuladores_test";
        static char* argv[] = {arg0, nullptr};
        // Qt allows one application object per process. It is created when absent and left alive
        // for later suites.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void TearDown() override {
        // Runs after a failed ASSERT too, so a peer still running is killed and reaped before its
        // QProcess is destroyed.
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
        if (reserva >= 0) ::close(reserva);
    }

    // Starts a peer and returns its first line: the slave path or the TCP port.
    std::string start(const QStringList& args, const QString& peer = "scale") {
        // The peer's name goes ahead of its options: {"--fps", "50"} with the default peer becomes
        // "scale --fps 50".
        sim.start(KORAV_SIM, QStringList{peer} + args);
        if (!sim.waitForStarted(5000)) return {};
        // Waits in 100 ms slices, up to 10 s in total, for a whole line, so a partly written path
        // is not taken for the address. A peer that says nothing yields an empty string, which the
        // tests assert against.
        QDeadlineTimer deadline(10000);
        while (!sim.canReadLine() && !deadline.hasExpired()) sim.waitForReadyRead(100);
        const std::string first = sim.readLine().trimmed().toStdString();
        // A terminal of our own on the peer's line keeps its number until the test ends: a port
        // still reopening after the peer quit never takes another test's terminal.
        if (first.rfind("/dev/", 0) == 0)
            reserva = ::open(first.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return first;
    }

    // The newline ends the command. QProcess buffers the write, so the bytes leave once the event
    // loop runs, in the until() or processEvents() that follows.
    void command(const char* line) { sim.write(QByteArray(line) + "\n"); }

    // Runs the event loop until the condition holds; false after 10 s.
    static bool until(const std::function<bool()>& done) {
        // The condition is tested before the clock and before any event, so one that already holds
        // returns true at once. processEvents() returns when nothing is pending, which makes this
        // a polling loop.
        QDeadlineTimer deadline(10000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QProcess sim;
    // Stays -1 for a TCP peer, whose first line is a port number and reserves no terminal.
    int reserva = -1;
};

// A packet as the station's hand-over slot keeps it: trimmed of blanks and control characters.
std::string trimmed(const QByteArray& p) {
    std::string s = p.toStdString();
    // " 12\r" ends with b = 1 and e = 3 and gives "12"; text of blanks alone ends with b == e and
    // gives "". The casts keep bytes from 0x80 up from comparing as negative and being trimmed.
    size_t b = 0, e = s.size();
    while (b < e && (unsigned char)s[b] <= ' ') ++b;
    while (e > b && (unsigned char)s[e - 1] <= ' ') --e;
    return s.substr(b, e - b);
}

TEST_F(Simulador, SerialScaleSettlesAndSurvivesMisbehaviour) {
    const std::string path = start({"--fps", "50", "--settle", "3", "--weight", "1.234"});
    ASSERT_FALSE(path.empty());

    TBalanca balanca;
    // The weight takes six characters from position 1 and the stability mark stands at 7, right
    // behind it. Positions start after the start character, because the framer hands over packets
    // without their start and end texts.
    balanca.FPosicaoInicioPeso = 1;
    balanca.FTamanhoPeso = 6;
    balanca.FCasasDecimaisPeso = 3;
    balanca.FPosicaoCaracterEstabilizacao = 7;
    balanca.FCaracterPesoEstavel = "S";
    balanca.FUtilizaEstabilizacaoBalanca = 1;

    serial::Port port;
    serial::DataPacket framer;
    port.setPortName(path);
    framer.setPort(&port);
    framer.setStartText("\x02");
    framer.setEndText("\x03");
    // Connected before the port opens, so that the first packet finds its receiver. The lambda
    // holds balanca by reference, which works because balanca is declared before the framer and is
    // destroyed after it.
    QObject::connect(&framer, &serial::DataPacket::packet,
                     [&](const QByteArray& p) { balanca.processarString(trimmed(p)); });
    ASSERT_TRUE(port.open()) << port.errorString();
    port.purge();

    // kg is captured by value because the returned predicate outlives this call. The comparison is
    // exact: the decoded weight must be the same double as the literal.
    auto stableAt = [&](double kg) {
        return [&balanca, kg] { return balanca.FPesoEstavel && balanca.FPeso == kg; };
    };
    EXPECT_TRUE(until(stableAt(1.234)));

    command("weight 2.5");
    EXPECT_TRUE(until([&] { return !balanca.FPesoEstavel; }));  // the weight moves first
    EXPECT_TRUE(until(stableAt(2.5)));

    // From here the frames come with noise and in pieces, and the decoder must still arrive at the
    // new weight.
    command("noise 4");
    command("split on");
    command("weight 0.75");
    EXPECT_TRUE(until(stableAt(0.75)));

    // Frames without their end character never complete a packet; once the scale ends its
    // frames again the new weight comes through.
    int bursts = 0;
    QObject::connect(&port, &serial::Port::readyRead, [&] { ++bursts; });
    command("noend on");
    command("weight 4");
    // Counts chunks at the port, since no packets arrive in this phase. Twenty more chunks prove
    // that data kept flowing while the weight stood at 0.75.
    const int from = bursts;
    EXPECT_TRUE(until([&] { return bursts >= from + 20; }));
    EXPECT_EQ(balanca.FPeso, 0.75);
    command("noend off");
    EXPECT_TRUE(until(stableAt(4.0)));
}

TEST_F(Simulador, TcpStreamIsCutIntoReadings) {
    const std::string portText =
        start({"--tcp", "0", "--fps", "50", "--settle", "2", "--etx", "0", "--length", "10",
               "--noise", "3", "--split", "--weight", "3.21"});
    ASSERT_FALSE(portText.empty());

    TBalanca balanca;
    balanca.FPosicaoInicioPeso = 1;
    balanca.FTamanhoPeso = 6;
    balanca.FCasasDecimaisPeso = 3;
    balanca.FPosicaoCaracterEstabilizacao = 7;
    balanca.FCaracterPesoEstavel = "S";
    balanca.FUtilizaEstabilizacaoBalanca = 1;
    // No framer here: the decoder cuts the stream itself, by the start character (the same \x02
    // the serial tests use) and a length of 10 that matches the --length option.
    balanca.FCaracterInicioString = 2;
    balanca.FTamanhoBuffer = 10;

    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(std::stoi(portText)));
    ASSERT_TRUE(socket.waitForConnected(5000));
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        const QByteArray chunk = socket.readAll();
        std::string leitura;
        // The first call feeds the chunk; the calls with "" draw out further readings already
        // buffered. One chunk can hold several frames or part of one, so the loop goes on until a
        // call leaves leitura empty.
        balanca.geraStringLeitura(chunk.toStdString(), leitura);
        while (!leitura.empty()) {
            balanca.processarString(leitura);
            balanca.geraStringLeitura("", leitura);
        }
    });
    EXPECT_TRUE(until([&] { return balanca.FPesoEstavel && balanca.FPeso == 3.21; }));
    // The undecoded remainder must stay bounded although noise keeps arriving between frames.
    EXPECT_LE(balanca.FStringSerial.size(), 200u);
}

TEST_F(Simulador, TcpScalePacksFramesFallsSilentAndComesBackOnItsPort) {
    const std::string portText =
        start({"--tcp", "0", "--fps", "50", "--settle", "0", "--pack", "4", "--weight", "2.5"});
    ASSERT_FALSE(portText.empty());
    const quint16 port = quint16(std::stoi(portText));
    TBalanca balanca;
    balanca.FPosicaoInicioPeso = 1;
    balanca.FTamanhoPeso = 6;
    balanca.FCasasDecimaisPeso = 3;
    balanca.FCaracterInicioString = 2;
    balanca.FTamanhoBuffer = 8;
    QTcpSocket socket;
    int lidas = 0;
    QByteArray recebido;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        const QByteArray chunk = socket.readAll();
        recebido += chunk;
        std::string leitura;
        // Takes one reading per chunk, the newest, so four frames packed together count once in
        // lidas.
        balanca.geraUltimaLeitura(chunk.toStdString(), leitura);
        if (!leitura.empty()) {
            balanca.processarString(leitura);
            ++lidas;
        }
    });
    socket.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    EXPECT_TRUE(until([&] { return lidas >= 5 && balanca.FPeso == 2.5; }));
    command("weight 3.75");
    EXPECT_TRUE(until([&] { return balanca.FPeso == 3.75; })) << "the newest frame weighs";

    command("silent on");
    // Lets frames already under way arrive before the record is cleared. The next 300 ms would
    // hold about fifteen frames at 50 a second, so an empty record means real silence.
    QDeadlineTimer pausa(200);
    while (!pausa.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    recebido.clear();
    QDeadlineTimer quieta(300);
    while (!quieta.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(recebido.isEmpty()) << "connected and sending nothing";
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    command("silent off");

    command("away 1");
    EXPECT_TRUE(until([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    // A second socket makes the early attempt, leaving the first one and its readyRead handler
    // untouched for the return.
    QTcpSocket cedo;
    cedo.connectToHost("127.0.0.1", port);
    EXPECT_FALSE(cedo.waitForConnected(300)) << "nobody answers while the scale is away";
    QDeadlineTimer volta(1200);
    while (!volta.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Readings from before the absence must not satisfy the wait below.
    lidas = 0;
    socket.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(socket.waitForConnected(5000)) << "back on the same port";
    EXPECT_TRUE(until([&] { return lidas >= 3; }));
}

TEST_F(Simulador, ScaleThatGoesAwayClosesThePort) {
    const std::string path = start({"--fps", "50"});
    ASSERT_FALSE(path.empty());
    serial::Port port;
    serial::DataPacket framer;
    port.setPortName(path);
    framer.setPort(&port);
    framer.setStartText("\x02");
    framer.setEndText("\x03");
    bool lost = false;
    // The test never closes the port: when the peer quits, the port must notice the hang-up, emit
    // lost and end up closed by itself.
    QObject::connect(&port, &serial::Port::lost, [&] { lost = true; });
    ASSERT_TRUE(port.open()) << port.errorString();
    command("quit");
    EXPECT_TRUE(until([&] { return lost; }));
    EXPECT_FALSE(port.isOpen());
}

TEST_F(Simulador, ReaderSendsFramedCodes) {
    // The doubled backslashes send the peer the escapes as text, such as \x02 spelled in four
    // characters, while the framer below is given the real bytes.
    const std::string path =
        start({"--start", "\\x02", "--end", "\\r\\n", "--delay", "0", "--interval", "20",
               "000000012345678900102%", "000000012345678900203%"},
              "reader");
    ASSERT_FALSE(path.empty());
    serial::Port port;
    serial::DataPacket framer;
    port.setPortName(path);
    framer.setPort(&port);
    framer.setStartText("\x02");
    framer.setEndText("\r\n");
    std::vector<std::string> codes;
    QObject::connect(&framer, &serial::DataPacket::packet,
                     [&](const QByteArray& p) { codes.push_back(p.toStdString()); });
    ASSERT_TRUE(port.open()) << port.errorString();
    EXPECT_TRUE(until([&] { return codes.size() >= 2; }));
    command("LINE FROM STDIN");
    EXPECT_TRUE(until([&] { return codes.size() >= 3; }));
    // Exact equality shows that the framer strips the start and end texts, keeps the order, and
    // that a line from standard input travels as a code like the listed ones.
    EXPECT_EQ(codes, (std::vector<std::string>{"000000012345678900102%", "000000012345678900203%",
                                               "LINE FROM STDIN"}));
}

}  // namespace
