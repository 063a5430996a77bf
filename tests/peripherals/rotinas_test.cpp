/*
 * Drives the routines that configure, probe and release scales and readers against
 * pseudo-terminals and loopback sockets, then the loader that fills the parameter record from
 * database rows. In the port cases a logical name such as COM3 reaches a terminal through an
 * environment variable and a settings reload, so names are mapped before a routine is called. A
 * case then builds a parameter record, hands it over with a device, and checks the device's state,
 * the recorded message boxes, PORT.INI or the item row. Environment, settings and box record are
 * process-wide, so the fixture sets them up and undoes them around each case. The loader cases
 * need just the embedded database.
 */
#include "peripherals/rotinas.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "frame/fixture.h"
#include "platform/db/query.h"
#include "platform/i18n/format.h"
#include "platform/net/server.h"
#include "platform/serial/data_packet.h"
#include "platform/serial/port.h"
#include "platform/settings/settings.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "support/pty.h"

namespace fs = std::filesystem;

namespace {

const std::string kAdvertencia = ".:: Advertência ::.";

std::string avisoPorta(const std::string& nome) {
    return "Porta de Comunicação parametrizada \"" + nome + "\" não existe ou está indisponível.";
}

// Every case runs in its own work folder, with COM1..COM20 leading nowhere unless a case maps a
// name onto one of its pseudo-terminals, and with the boxes answered and recorded.
class Rotinas : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char modelo[] = "/tmp/korav-rotinas-XXXXXX";
        ASSERT_NE(mkdtemp(modelo), nullptr);
        tmp = modelo;
        // The work folder is derived from TMPDIR, so this keeps each case's PORT.INI apart; a file
        // left by another case would otherwise feed the ones that configure a port without
        // parameters.
        setenv("TMPDIR", tmp.c_str(), 1);
        // Detection tries names beyond the configured one, so the whole range is pinned and the
        // outcome does not hang on the ports of the machine running the tests.
        for (int n = 1; n <= 20; ++n) mapear("COM" + std::to_string(n), "/nonexistent/korav/tty");
        ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
        // Cases compare the exact number and order of boxes, so the record has to start empty.
        ui::clearShownBoxes();
        database.adopt(erp.handle);
    }
    // The database lets go of the adopted handle while the ERP fixture still exists. The reload
    // has to follow the unsetenv calls, or the settings could go on using this case's port names.
    void TearDown() override {
        database.close();
        ui::setAnswerer({});
        for (int n = 1; n <= 20; ++n) unsetenv(("KORAV_PORTS_COM" + std::to_string(n)).c_str());
        settings::reload();
        unsetenv("TMPDIR");
        fs::remove_all(tmp);
    }

    // Points a port name at a device path. A later call for the same name replaces the earlier
    // one, which is how a case lays a terminal over the missing path from SetUp. The reload makes
    // the changed environment count.
    static void mapear(const std::string& nome, const std::string& caminho) {
        setenv(("KORAV_PORTS_" + nome).c_str(), caminho.c_str(), 1);
        settings::reload();
    }

    // The scale item 7 of the station, on COM3, for the cases that write to the database.
    void itemDeBalanca() {
        // The header row comes first: item 7 refers to it through id_parametro_balanca = 1.
        erp.exec(
            "insert into korav_pcp__parametro_balanca (id_parametro_balanca, codigo_empresa, "
            "estacao) values (1, 1, 'ESTACAO-DEMO')");
        erp.exec(
            "insert into korav_pcp__parametro_balanca_item (id_parametro_balanca_item, "
            "id_parametro_balanca, padrao, comunicacao, porta) values (7, 1, 1, 'S', 'COM3')");
    }
    // Reads back what the routines stored. The query uses the ERP's dotted spelling,
    // KORAV_PCP.PARAMETRO_BALANCA_ITEM, while the inserts address the same table as
    // korav_pcp__parametro_balanca_item.
    std::string portaDoItem() {
        db::Query q;
        q.setSql(
            "SELECT PORTA FROM KORAV_PCP.PARAMETRO_BALANCA_ITEM WHERE ID_PARAMETRO_BALANCA_ITEM = "
            "7");
        q.open();
        return q.fieldByName("PORTA").asString();
    }

    static std::vector<ui::ShownBox> avisos() { return ui::shownBoxes(); }

    // A complete serial scale at 9600 baud, 8 data bits, one stop bit and no parity, of which
    // cases change single fields. Parametrizado has to be true, or the settings would come from
    // PORT.INI. The "S" marks serial communication; the TCP case uses "I".
    static TParametrizacaoPeriferico balancaSerial(const std::string& porta) {
        TParametrizacaoPeriferico p;
        p.Parametrizado = true;
        p.PortaComunicacao = porta;
        p.BitsSegundos = 9600;
        p.BitsDados = 8;
        p.BitsParada = 1;
        p.Paridade = ppNenhum;
        p.balancaComunicacao = "S";
        return p;
    }
    // The reader has its own fields in the same record, those ending in Leitor, so one record can
    // describe both devices. The carriage return becomes the end text of the packet framer.
    static TParametrizacaoPeriferico leitorSerial(const std::string& porta) {
        TParametrizacaoPeriferico p;
        p.Parametrizado = true;
        p.PortaComunicacaoLeitor = porta;
        p.BitsSegundosLeitor = 9600;
        p.BitsDadosLeitor = 8;
        p.BitsParadaLeitor = 1;
        p.ParidadeLeitor = ppNenhum;
        p.StringFimLeitor = "\r";
        return p;
    }

    std::string tmp;
    // Declared before database, so it is destroyed after it and the adopted handle outlives its
    // user.
    ErpFixture erp;
    db::Database database{"Data_Base"};
};

// Each device has its own list of rates and falls back to 9600 for the rest. The reader's list
// runs from 2400 to 38400, so 57600 stays 57600 on the scale but becomes 9600 on the reader;
// 12345, zero and negative rates become 9600 on both.
TEST_F(Rotinas, BaudRatesFromEachDevicesTable) {
    support::Pty balanca, leitor;
    mapear("COM4", balanca.slavePath());
    mapear("COM3", leitor.slavePath());
    struct Caso {
        int32_t baud, balanca, leitor;  // the rate asked, and what each port ends with
    };
    const Caso casos[] = {
        {110, 110, 9600},       {300, 300, 9600},       {600, 600, 9600},
        {1200, 1200, 9600},     {2400, 2400, 2400},     {4800, 4800, 4800},
        {9600, 9600, 9600},     {14400, 14400, 14400},  {19200, 19200, 19200},
        {38400, 38400, 38400},  {56000, 56000, 9600},   {57600, 57600, 9600},
        {115200, 115200, 9600}, {128000, 128000, 9600}, {256000, 256000, 9600},
        {12345, 9600, 9600},    {0, 9600, 9600},        {-9600, 9600, 9600},
    };
    for (const Caso& c : casos) {
        // Fresh ports in each round: ports open exclusively, so the previous pair has to be gone
        // first, and a rate left over from the last round cannot pass for the fallback.
        serial::Port portaBalanca, portaLeitor;
        TParametrizacaoPeriferico pb = balancaSerial("COM4");
        pb.BitsSegundos = c.baud;
        EXPECT_TRUE(ConfigurarPortaBalanca(&portaBalanca, pb)) << c.baud;
        EXPECT_TRUE(portaBalanca.isOpen()) << c.baud;
        EXPECT_EQ(portaBalanca.baudRate(), c.balanca) << c.baud;

        TParametrizacaoPeriferico pl = leitorSerial("COM3");
        pl.BitsSegundosLeitor = c.baud;
        // The packet framer is optional; with null the port alone is configured.
        EXPECT_TRUE(ConfigurarPortaLeitor(&portaLeitor, nullptr, pl)) << c.baud;
        EXPECT_EQ(portaLeitor.baudRate(), c.leitor) << c.baud;
    }
    EXPECT_TRUE(avisos().empty());
}

// Stop bits of 1 and 1.5 have their own settings, and the other counts tried, 0, 2, 3 and -1, end
// as two. Data bits from 5 to 8 are taken as given, while 0 and 9 leave the port at 8. None of
// these makes the call fail or warn.
TEST_F(Rotinas, LineSettingsFromTheParametersImpossibleOnesIncluded) {
    support::Pty balanca, leitor;
    mapear("COM4", balanca.slavePath());
    mapear("COM3", leitor.slavePath());
    struct Caso {
        int32_t dados;
        double parada;
        TParidadePeriferico paridade;
        TControleFluxo fluxo;
        serial::Settings esperado;
    };
    using serial::FlowControl, serial::Parity, serial::StopBits;
    const Caso casos[] = {
        {8, 1, ppNenhum, cfNenhum, {"", 9600, 8, StopBits::One, Parity::None, FlowControl::None}},
        {7,
         1.5,
         ppPar,
         cfHardware,
         {"", 9600, 7, StopBits::OneAndHalf, Parity::Even, FlowControl::Hardware}},
        {5,
         2,
         ppImpar,
         cfSoftware,
         {"", 9600, 5, StopBits::Two, Parity::Odd, FlowControl::Software}},
        {6, 0, ppMarca, cfNenhum, {"", 9600, 6, StopBits::Two, Parity::Mark, FlowControl::None}},
        // Nine data bits and three stop bits: the line keeps 8 data bits and takes two stop bits.
        {9, 3, ppEspaco, cfNenhum, {"", 9600, 8, StopBits::Two, Parity::Space, FlowControl::None}},
        {0, -1, ppNenhum, cfNenhum, {"", 9600, 8, StopBits::Two, Parity::None, FlowControl::None}},
    };
    for (const Caso& c : casos) {
        serial::Port portaBalanca, portaLeitor;
        TParametrizacaoPeriferico p = balancaSerial("COM4");
        // A rate found in neither device's list, so both end at the 9600 that every expected row
        // carries.
        p.BitsSegundos = 12345;
        p.BitsDados = c.dados;
        p.BitsParada = c.parada;
        p.Paridade = c.paridade;
        p.ControleFluxo = c.fluxo;
        ASSERT_TRUE(ConfigurarPortaBalanca(&portaBalanca, p)) << c.dados << " " << c.parada;
        // The rows leave the port name blank because one expectation serves both devices; the name
        // is filled in for COM4 here and for COM3 further down.
        serial::Settings esperado = c.esperado;
        esperado.portName = "COM4";
        EXPECT_EQ(portaBalanca.settings(), esperado) << c.dados << " " << c.parada;

        TParametrizacaoPeriferico l = leitorSerial("COM3");
        l.BitsSegundosLeitor = 12345;
        l.BitsDadosLeitor = c.dados;
        l.BitsParadaLeitor = c.parada;
        l.ParidadeLeitor = c.paridade;
        l.ControleFluxoLeitor = c.fluxo;
        ASSERT_TRUE(ConfigurarPortaLeitor(&portaLeitor, nullptr, l));
        esperado.portName = "COM3";
        EXPECT_EQ(portaLeitor.settings(), esperado) << c.dados << " " << c.parada;
    }
    EXPECT_TRUE(avisos().empty());
}

// The framer is tied to the port and cuts the stream between the start text "#" and the end text,
// a carriage return. Bytes before the start, here "lixo", are dropped, and neither mark is part of
// the packet.
TEST_F(Rotinas, ReaderFramerTakesTheReaderTexts) {
    support::Pty leitor;
    mapear("COM3", leitor.slavePath());
    serial::Port porta;
    serial::DataPacket pacote;
    TParametrizacaoPeriferico p = leitorSerial("COM3");
    p.StringInicioLeitor = "#";
    ASSERT_TRUE(ConfigurarPortaLeitor(&porta, &pacote, p));
    EXPECT_EQ(pacote.port(), &porta);
    EXPECT_EQ(pacote.startText(), "#");
    EXPECT_EQ(pacote.endText(), "\r");

    std::vector<std::string> pacotes;
    QObject::connect(&pacote, &serial::DataPacket::packet,
                     [&](const QByteArray& b) { pacotes.push_back(b.toStdString()); });
    leitor.write("lixo#000300501000004001100010%\r");
    // Packets arrive through the event loop, so it is pumped by hand. After 100 rounds, roughly
    // half a second of sleeping, the loop gives up and the comparison below fails instead of the
    // test hanging.
    for (int i = 0; i < 100 && pacotes.empty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(5000);
    }
    EXPECT_EQ(pacotes, std::vector<std::string>{"000300501000004001100010%"});
}

// The reader is asked for before its settings touch the port, the scale after.
TEST_F(Rotinas, BusyPortWarnsAndPresenceComesFirstForTheReader) {
    support::Pty pty;
    mapear("COM3", pty.slavePath());
    // Stands for another user of the same terminal: while it holds COM3 open, further attempts to
    // open it fail.
    serial::Port dono;
    dono.setPortName("COM3");
    ASSERT_TRUE(dono.open());

    serial::Port leitor;
    TParametrizacaoPeriferico l = leitorSerial("COM3");
    l.BitsSegundosLeitor = 19200;
    EXPECT_FALSE(ConfigurarPortaLeitor(&leitor, nullptr, l));
    EXPECT_FALSE(leitor.isOpen());
    // The 19200 asked for did not reach the port, since the presence check failed first; it still
    // equals a newly built one.
    EXPECT_EQ(leitor.settings(), serial::Settings{});

    serial::Port balanca;
    TParametrizacaoPeriferico b = balancaSerial("COM3");
    b.BitsSegundos = 19200;
    EXPECT_FALSE(ConfigurarPortaBalanca(&balanca, b));
    EXPECT_FALSE(balanca.isOpen());
    // The scale's name and rate are applied before the attempt to open, so they remain on the
    // closed port after the failure.
    EXPECT_EQ(balanca.portName(), "COM3");
    EXPECT_EQ(balanca.baudRate(), 19200);

    ASSERT_EQ(avisos().size(), 2u);
    for (const ui::ShownBox& a : avisos()) {
        EXPECT_EQ(a.text, avisoPorta("COM3"));
        EXPECT_EQ(a.caption, kAdvertencia);
    }

    // Once the other holder lets go, the same port opens.
    dono.close();
    EXPECT_TRUE(ConfigurarPortaBalanca(&balanca, b));
}

// Six refused calls but five warnings, because the empty scale name stays silent. The expected
// list follows the order of the calls, and the boxes are compared by position.
TEST_F(Rotinas, MissingPortsAndUnknownDevices) {
    serial::Port porta;
    EXPECT_FALSE(ConfigurarPortaBalanca(&porta, balancaSerial("COM9")));
    // No scale port named at all: nothing to open and nothing to say.
    EXPECT_FALSE(ConfigurarPortaBalanca(&porta, balancaSerial("")));
    TParametrizacaoPeriferico l = leitorSerial("COM8");
    EXPECT_FALSE(ConfigurarPortaLeitor(&porta, nullptr, l));

    // The kind of device is judged before the port. A plain object, null and, for the reader, a
    // TCP socket all give the unknown-device box, with no mention of COM9 or COM8.
    QObject outro;
    QTcpSocket socket;
    EXPECT_FALSE(ConfigurarPortaBalanca(&outro, balancaSerial("COM9")));
    EXPECT_FALSE(ConfigurarPortaBalanca(nullptr, balancaSerial("COM9")));
    EXPECT_FALSE(ConfigurarPortaLeitor(&socket, nullptr, l));

    const std::string desconhecido =
        "Dispositivo desconhecido.\nEntre em contato com o suporte técnico!";
    const std::vector<std::string> esperados = {avisoPorta("COM9"), avisoPorta("COM8"),
                                                desconhecido, desconhecido, desconhecido};
    ASSERT_EQ(avisos().size(), esperados.size());
    for (size_t i = 0; i < esperados.size(); ++i) {
        EXPECT_EQ(avisos()[i].text, esperados[i]);
        EXPECT_EQ(avisos()[i].caption, kAdvertencia);
        EXPECT_EQ(avisos()[i].buttons, ui::Buttons::Ok);
    }
}

// Releasing an open serial port writes its settings to PORT.INI and closes it; a later
// configuration whose record is not Parametrizado reads them back. The values differ from the
// defaults throughout, so a field lost on the way shows up in the comparison.
TEST_F(Rotinas, PortIniRoundTripThroughRelease) {
    support::Pty pty;
    mapear("COM4", pty.slavePath());
    const fs::path ini = fs::path(tmp) / "VELDRANA" / "PORT.INI";

    serial::Port balanca;
    LiberarDispositivo(&balanca);  // a closed port stores nothing
    EXPECT_FALSE(fs::exists(ini));

    TParametrizacaoPeriferico b = balancaSerial("COM4");
    b.BitsSegundos = 19200;
    b.BitsDados = 7;
    b.BitsParada = 2;
    b.Paridade = ppImpar;
    b.ControleFluxo = cfHardware;
    ASSERT_TRUE(ConfigurarPortaBalanca(&balanca, b));
    // A copy taken before the release, port name included, against which each later load is
    // compared.
    const serial::Settings guardadas = balanca.settings();
    LiberarDispositivo(&balanca);
    EXPECT_FALSE(balanca.isOpen());
    ASSERT_TRUE(fs::exists(ini));

    // A station without parametrization takes its reader from the file, name included.
    serial::Port leitor;
    // Kept as a named variable because the reader routine writes the port name from the file back
    // into the record.
    TParametrizacaoPeriferico semParametros;
    EXPECT_TRUE(ConfigurarPortaLeitor(&leitor, nullptr, semParametros));
    EXPECT_EQ(semParametros.PortaComunicacaoLeitor, "COM4");
    EXPECT_EQ(leitor.settings(), guardadas);
    EXPECT_TRUE(leitor.isOpen());
    // Frees the terminal and stores the same settings once more, so the file the scale reads next
    // is unchanged.
    LiberarDispositivo(&leitor);

    // The scale takes the file's settings too, but without a scale port name it stays closed.
    serial::Port outra;
    EXPECT_FALSE(ConfigurarPortaBalanca(&outra, TParametrizacaoPeriferico{}));
    EXPECT_EQ(outra.settings(), guardadas);
    EXPECT_FALSE(outra.isOpen());

    // Any folder, trimmed; a damaged file leaves the port's own settings.
    const fs::path pasta = fs::path(tmp) / "outra";
    fs::create_directories(pasta);
    // Storing directly works on a closed port, unlike a release, which skips it. The folder comes
    // with blanks and no final slash here and with a slash in the load below, and both lead to the
    // same file.
    GravarConfiguracaoPorta(&outra, "  " + pasta.string() + "  ", "P.INI");
    serial::Port lida;
    CarregarConfiguracaoPorta(&lida, pasta.string() + "/", "P.INI");
    EXPECT_EQ(lida.settings(), guardadas);
    // A rate that is no number, 12 data bits and an unknown parity: each unusable value is passed
    // over and the port keeps what it had.
    std::ofstream(pasta / "P.INI") << "[Porta]\nBitsSegundos=abc\nBitsDados=12\nParidade=?\n";
    serial::Port intacta;
    CarregarConfiguracaoPorta(&intacta, pasta.string(), "P.INI");
    EXPECT_EQ(intacta.settings(), serial::Settings{});
    GravarConfiguracaoPorta(&outra, "/nonexistent/korav", "P.INI");  // ignored
}

// The folder is TMPDIR plus VELDRANA, returned with a final slash so that a file name can be
// appended directly. A slash already ending TMPDIR is not doubled, and /tmp is used when the
// variable is absent.
TEST_F(Rotinas, WorkFolderIsCreatedWithItsParents) {
    const fs::path base = fs::path(tmp) / "a" / "b";
    setenv("TMPDIR", base.c_str(), 1);
    EXPECT_EQ(PastaTrabalho(), (base / "VELDRANA").string() + "/");
    EXPECT_TRUE(fs::is_directory(base / "VELDRANA"));
    setenv("TMPDIR", (tmp + "/").c_str(), 1);
    EXPECT_EQ(PastaTrabalho(), tmp + "/VELDRANA/");
    unsetenv("TMPDIR");
    EXPECT_EQ(PastaTrabalho(), "/tmp/VELDRANA/");
}

// A port counts as existing when it can be opened exclusively, so one that is in use is reported
// as absent. The probe lets go afterwards, as three successful calls in a row on one terminal
// show. A logical name, the Windows device prefix and a plain device path are all accepted.
TEST_F(Rotinas, PortaSerialExisteOpensExclusively) {
    support::Pty pty;
    mapear("COM5", pty.slavePath());
    EXPECT_TRUE(PortaSerialExiste("COM5"));
    EXPECT_TRUE(PortaSerialExiste("\\\\.\\COM5"));
    EXPECT_TRUE(PortaSerialExiste(pty.slavePath()));
    EXPECT_FALSE(PortaSerialExiste("COM6"));
    EXPECT_FALSE(PortaSerialExiste(""));
    serial::Port dono;
    dono.setPortName("COM5");
    ASSERT_TRUE(dono.open());
    EXPECT_FALSE(PortaSerialExiste("COM5"));
}

// The configured COM3 is silent, COM2 is held by someone else and COM7 has a frame waiting.
// Detection has to end with the port open on COM7 and that name stored in item 7.
TEST_F(Rotinas, DetectionWalksThePortMap) {
    itemDeBalanca();
    support::Pty atual, ocupada, balanca;
    mapear("COM3", atual.slavePath());
    mapear("COM2", ocupada.slavePath());
    mapear("COM7", balanca.slavePath());
    serial::Port dono;  // the reader holds COM2: detection must not take it
    dono.setPortName("COM2");
    ASSERT_TRUE(dono.open());
    // The busy port has a frame waiting too, so taking COM2 despite its holder would show as a
    // wrong port name. The literal is split after \x02 because a hex escape swallows every hex
    // digit that follows, here 001000.
    ocupada.write(
        "\x02"
        "001000 E\x03");
    balanca.write(
        "\x02"
        "006000 E\x03");

    TParametrizacaoPeriferico p = balancaSerial("COM3");
    p.id_parametro_balanca_item = 7;
    serial::Port porta;
    ASSERT_TRUE(ConfigurarPortaBalanca(&porta, p));

    // Without the detection flag nothing is probed.
    DetectarPortaBalanca(p, &porta);
    EXPECT_EQ(porta.portName(), "COM3");

    p.detectar_porta_serial = 1;
    DetectarPortaBalanca(p, &porta);
    EXPECT_TRUE(porta.isOpen());
    EXPECT_EQ(porta.portName(), "COM7");
    EXPECT_EQ(portaDoItem(), "COM7");
    EXPECT_TRUE(avisos().empty());
}

TEST_F(Rotinas, DetectionOnTheConfiguredPortStoresNothing) {
    itemDeBalanca();
    // The row now differs from the record's COM3, so a needless store would be seen: it would turn
    // COM9 into COM3.
    erp.exec("update korav_pcp__parametro_balanca_item set porta = 'COM9' where 1 = 1");
    support::Pty balanca;
    mapear("COM3", balanca.slavePath());
    balanca.write(
        "\x02"
        "006000 E\x03");
    TParametrizacaoPeriferico p = balancaSerial("COM3");
    p.id_parametro_balanca_item = 7;
    p.detectar_porta_serial = 1;
    serial::Port porta;
    // Named but neither configured nor opened, so detection has to open it by itself.
    porta.setPortName("COM3");
    DetectarPortaBalanca(p, &porta);
    EXPECT_TRUE(porta.isOpen());
    EXPECT_EQ(porta.portName(), "COM3");
    EXPECT_EQ(portaDoItem(), "COM9");
}

// COM3 and COM12 can be opened but send nothing, and the other names lead nowhere. After the vain
// search the port has to be back on COM3 and open, with the item row as it was.
TEST_F(Rotinas, ScaleNotFoundWarnsAndKeepsTheConfiguredPort) {
    itemDeBalanca();
    support::Pty atual, muda;
    mapear("COM3", atual.slavePath());
    mapear("COM12", muda.slavePath());
    TParametrizacaoPeriferico p = balancaSerial("COM3");
    p.id_parametro_balanca_item = 7;
    p.detectar_porta_serial = 1;
    serial::Port porta;
    ASSERT_TRUE(ConfigurarPortaBalanca(&porta, p));
    DetectarPortaBalanca(p, &porta);
    ASSERT_EQ(avisos().size(), 1u);
    EXPECT_EQ(avisos()[0].text,
              "Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada "
              "na Estação de Trabalho!!");
    EXPECT_EQ(porta.portName(), "COM3");
    EXPECT_TRUE(porta.isOpen());
    EXPECT_EQ(portaDoItem(), "COM3");
}

// The test call points the port at the given name, opens it and returns the text received. Empty
// text can mean a silent device or a port that did not open; isOpen tells the two apart.
TEST_F(Rotinas, TestarPortaSerialAndAtualizarPortaBalanca) {
    itemDeBalanca();
    support::Pty pty;
    mapear("COM6", pty.slavePath());
    serial::Port porta;
    EXPECT_EQ(TestarPortaSerial(&porta, "COM6"), "");  // silent
    EXPECT_TRUE(porta.isOpen());
    pty.write("0012");
    EXPECT_EQ(TestarPortaSerial(&porta, "COM6"), "0012");
    EXPECT_EQ(TestarPortaSerial(&porta, "COM19"), "");  // cannot open
    EXPECT_FALSE(porta.isOpen());

    TParametrizacaoPeriferico p;
    p.id_parametro_balanca_item = 7;
    AtualizarPortaBalanca(p, "   ");  // the ERP refuses an empty port: a call would raise
    EXPECT_EQ(portaDoItem(), "COM3");
    AtualizarPortaBalanca(p, "COM11");
    EXPECT_EQ(portaDoItem(), "COM11");
    // No item 99 exists, and the update raises an error instead of passing unnoticed.
    p.id_parametro_balanca_item = 99;
    EXPECT_THROW(AtualizarPortaBalanca(p, "COM11"), db::Error);
}

// A listener whose accept queue is full: the kernel drops further handshakes, as a scale that
// is switched off behind a live switch would.
class OuvinteMudo {
  public:
    // The zeroed address leaves the port at 0, so bind lets the kernel pick a free one.
    // getsockname then writes it into the same structure, which yields porta and is also the
    // target of the filling connection.
    OuvinteMudo() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ouvinte_ = socket(AF_INET, SOCK_STREAM, 0);
        bind(ouvinte_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // On Linux a backlog of 0 still has room for one connection. Nothing here calls accept, so
        // enchimento_ takes that place for good and the next client waits without an answer.
        listen(ouvinte_, 0);
        socklen_t n = sizeof a;
        getsockname(ouvinte_, reinterpret_cast<sockaddr*>(&a), &n);
        porta = ntohs(a.sin_port);
        enchimento_ = socket(AF_INET, SOCK_STREAM, 0);
        ::connect(enchimento_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~OuvinteMudo() {
        close(enchimento_);
        close(ouvinte_);
    }
    // In host byte order, ready for the parameter record and the warning text.
    uint16_t porta = 0;

  private:
    int ouvinte_ = -1, enchimento_ = -1;
};

// Configuring a TCP scale returns false even when the connection succeeds, so success is read from
// VerificarConexaoSocket and from the absence of a warning.
TEST_F(Rotinas, TcpScaleConnectsOrWarns) {
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaComunicacao = "I";
    p.balancaIP = "127.0.0.1";
    // The item keeps the port in 16 bits; ports above 32767 come back as their bit pattern.
    p.balancaIpPorta = int16_t(servidor.serverPort());
    QTcpSocket socket;
    EXPECT_FALSE(ConfigurarPortaBalanca(&socket, p));
    EXPECT_TRUE(VerificarConexaoSocket(&socket));
    EXPECT_TRUE(avisos().empty());

    // Releasing drops the connection; reconnecting replaces it.
    LiberarDispositivo(&socket);
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(ConfigurarPortaBalanca(&socket, p));
    EXPECT_TRUE(VerificarConexaoSocket(&socket));

    OuvinteMudo mudo;
    p.balancaIpPorta = int16_t(mudo.porta);
    // The socket is still connected to servidor at this point. The failed attempt has to drop that
    // connection too, or the old scale would pass for the new one.
    EXPECT_FALSE(ConfigurarPortaBalanca(&socket, p));
    EXPECT_FALSE(VerificarConexaoSocket(&socket));
    ASSERT_EQ(avisos().size(), 1u);
    // The warning shows the port without its sign: 40000 is held in the record as -25536 and has
    // to appear as 40000.
    EXPECT_EQ(avisos()[0].text, avisoPorta("127.0.0.1:" + std::to_string(mudo.porta)));
    EXPECT_EQ(avisos()[0].caption, kAdvertencia);
}

// Incomplete settings get a message of their own, distinct from the one for a scale that does not
// answer, and the socket stays unconnected. balancaComunicacao is left empty: the socket's type is
// enough to choose the TCP path.
TEST_F(Rotinas, TcpScaleWithoutAnAddressCannotOpen) {
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaIpPorta = 5000;
    QTcpSocket socket;
    EXPECT_FALSE(ConfigurarPortaBalanca(&socket, p));
    p.balancaIP = "127.0.0.1";
    p.balancaIpPorta = 0;
    EXPECT_FALSE(ConfigurarPortaBalanca(&socket, p));
    ASSERT_EQ(avisos().size(), 2u);
    EXPECT_EQ(avisos()[0].text,
              "Não foi possível abrir a porta de comunicação \":5000\nEndereço não informado.");
    EXPECT_EQ(avisos()[1].text,
              "Não foi possível abrir a porta de comunicação \"127.0.0.1:0\nPorta TCP inválida: 0");
    EXPECT_EQ(avisos()[1].caption, kAdvertencia);
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
}

// Both kinds of server stop listening. A plain object, an idle socket and null are accepted
// without effect, and since no serial port was open, no PORT.INI appears.
TEST_F(Rotinas, ServersAreReleasedAndIdleDevicesLeftAlone) {
    net::Server servidor;
    ASSERT_TRUE(servidor.listen(0));
    QTcpServer qt;
    ASSERT_TRUE(qt.listen(QHostAddress::LocalHost));
    LiberarDispositivo(&servidor);
    LiberarDispositivo(&qt);
    EXPECT_FALSE(servidor.isListening());
    EXPECT_FALSE(qt.isListening());
    QObject outro;
    QTcpSocket ocioso;
    LiberarDispositivo(&outro);
    LiberarDispositivo(&ocioso);
    LiberarDispositivo(nullptr);
    EXPECT_FALSE(fs::exists(fs::path(tmp) / "VELDRANA" / "PORT.INI"));
}

// The reading thread releases the window's ports as it ends; the port is closed on the UI
// thread while the UI thread waits for the reading thread.
TEST_F(Rotinas, ReleaseFromTheReadingThread) {
    support::Pty pty;
    mapear("COM4", pty.slavePath());
    serial::Port porta;
    ASSERT_TRUE(ConfigurarPortaBalanca(&porta, balancaSerial("COM4")));
    std::atomic<bool> pronto{false};
    std::thread leitura([&] {
        LiberarDispositivo(&porta);
        // Set before the wake-up, because the waiter tests this flag when it wakes; in the other
        // order it could look too early and go back to waiting.
        pronto = true;
        ui::wakeUiWaiters();
    });
    // Has to come before the join. This wait serves the close that the reading thread asks for,
    // while a bare join would leave each thread waiting for the other. The ten seconds bound the
    // wait should the release get stuck.
    ASSERT_TRUE(ui::waitServingCalls([&] { return pronto.load(); }, std::chrono::seconds(10)));
    leitura.join();
    EXPECT_FALSE(porta.isOpen());
    EXPECT_TRUE(fs::exists(fs::path(tmp) / "VELDRANA" / "PORT.INI"));
}

// Leading zeros do no harm, as in the padded weight "0000012345". Text that is not wholly a
// number, or is empty, gives the second argument, so "12a" with -1 gives -1.
TEST(TextoParaReal, ThousandsMarksAndDefaults) {
    // The decimal mark comes first, then the thousands mark, so "1.234,5" reads as 1234.5.
    i18n::setNumberFormat({',', '.'});
    EXPECT_EQ(TextoParaReal("1.234,5", 0), 1234.5);
    EXPECT_EQ(TextoParaReal("0000012345", 0), 12345);
    EXPECT_EQ(TextoParaReal("12a", -1), -1);
    EXPECT_EQ(TextoParaReal("", 7), 7);
    i18n::setNumberFormat({'.', ','});
    EXPECT_EQ(TextoParaReal("0000012345", 0), 12345);
    // The format is process-wide, so the one set at the top is put back for the tests that follow.
    i18n::setNumberFormat({',', '.'});
}

// ---------------------------------------------------------------------------------------------
// The loader on an embedded ERP with just the rows of each case.

class Carregar : public ::testing::Test {
  protected:
    void SetUp() override { database.adopt(erp.handle); }
    void TearDown() override { database.close(); }

    // A header whose values each exercise a conversion: lower-case words, a stability text of
    // three characters, fractions for whole-number fields and 70000 for a 16-bit one.
    void cabecalho() {
        erp.exec(
            "insert into korav_pcp__parametro_balanca (id_parametro_balanca, codigo_empresa, "
            "estacao, balanca, porta, bits_segundos, bits_dados, bits_parada, paridade, "
            "controle_fluxo, caracter_estab, caracter_zerada, sleep, "
            "utiliza_estabilizacao_balanca, "
            "utiliza_estabilizacao_balancao, tamanho_string, numero_decimais, inicio_string, "
            "fim_string, posicoes_peso, posicoes_estab, variacao_verificacao_peso, porta_leitor, "
            "string_fim_leitor, bits_segundos_leitor, bits_parada_leitor, paridade_leitor, "
            "controle_fluxo_leitor, porta_impressora_1, usa_spool_impressao_etiqueta, "
            "equip_clas_bits_parada, equip_clas_inicio_toucinho, terminal_sem_porta_serial) "
            "values (1, 1, 'ESTACAO-DEMO', 'Modelo Velho', 'com1', 4800, 7, 1.5, 'par', "
            "'hardware', 'EST', 'Z', 100, 0, 0, 6, 3, 2, 3, 1, 8, 2.7, 'com3', char(13), 9600, 2, "
            "'\xC3\xADmpar', 'software', 'tcp://127.0.0.1:9101', 1, 1.6, 70000, 0)");
    }
    // The arguments are pasted into the SQL as text, so padrao can be "null" as well as "0" or
    // "1". When given, colunas and valores each begin with a comma and list the same number of
    // entries.
    void item(int id, const std::string& padrao, const std::string& colunas = "",
              const std::string& valores = "") {
        erp.exec(
            "insert into korav_pcp__parametro_balanca_item (id_parametro_balanca_item, "
            "id_parametro_balanca, padrao" +
            colunas + ") values (" + std::to_string(id) + ", 1, " + padrao + valores + ")");
    }

    ErpFixture erp;
    db::Database database{"Data_Base"};
};

// A missing row is no error: the result equals a newly built record, with both stabilization flags
// at 1.
TEST_F(Carregar, NoRowGivesTheDefaults) {
    const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, "OUTRA", 0);
    EXPECT_FALSE(p.Parametrizado);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 1);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalancao, 1);
    EXPECT_EQ(p.TipoRotinaBalanca, "");
}

// An item id of 0 asks for no particular item, and a header that has no items is enough to count
// as parametrized.
TEST_F(Carregar, HeaderWithoutItemsGivesTheHeader) {
    cabecalho();
    // The company has to match as well as the station; company 2 has no header.
    EXPECT_FALSE(CarregarParametrizacaoPeriferico(2, "ESTACAO-DEMO", 0).Parametrizado);
    const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, "ESTACAO-DEMO", 0);
    EXPECT_TRUE(p.Parametrizado);
    // No scale model is linked, so the routine letter falls back to "G".
    EXPECT_EQ(p.TipoRotinaBalanca, "G");
    EXPECT_EQ(p.Balanca, "MODELO VELHO");
    EXPECT_EQ(p.PortaComunicacao, "COM1");
    EXPECT_EQ(p.BitsSegundos, 4800);
    EXPECT_EQ(p.BitsDados, 7);
    EXPECT_EQ(p.BitsParada, 1.5);
    EXPECT_EQ(p.Paridade, ppPar);
    EXPECT_EQ(p.ControleFluxo, cfHardware);
    // One character is kept: "EST" becomes "E".
    EXPECT_EQ(p.CaracterEstab, "E");
    // Filled from the column caracter_zerada, despite the different name.
    EXPECT_EQ(p.CaracterOsc, "Z");
    EXPECT_EQ(p.TempoEspera, 100);
    // A found row's values count, zeros included.
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 0);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalancao, 0);
    EXPECT_EQ(p.CaracterInicio, 2);
    EXPECT_EQ(p.CaracterFim, 3);
    EXPECT_EQ(p.VariacaoVerificacaoPeso, 3);  // read as a whole number
    EXPECT_EQ(p.PortaComunicacaoLeitor, "COM3");
    EXPECT_EQ(p.StringFimLeitor, "\r");
    EXPECT_EQ(p.BitsParadaLeitor, 2);
    EXPECT_EQ(p.ParidadeLeitor, ppImpar);
    EXPECT_EQ(p.ControleFluxoLeitor, cfSoftware);
    // The printer address keeps its lower case, unlike the port names, which are turned to upper
    // case.
    EXPECT_EQ(p.portaImpressora1, "tcp://127.0.0.1:9101");
    EXPECT_TRUE(p.UsaSpoolImpressaoEtiqueta);
    // 1.6 is rounded to a whole number, whereas BitsParada above keeps its 1.5.
    EXPECT_EQ(p.EquipClasBitsParada, 2);
    // 70000 - 65536 = 4464 is what remains.
    EXPECT_EQ(p.PosicaoInicialToucinho, int16_t(70000));  // cut to 16 bits
    // Buffer size, kind of communication and item id come from the item row, so without one they
    // keep their defaults.
    EXPECT_EQ(p.TamanhoBuffer, 0);
    EXPECT_EQ(p.balancaComunicacao, "");
    EXPECT_EQ(p.id_parametro_balanca_item, 0);
    EXPECT_EQ(p.id_parametro_balanca, 1);
}

// A filled column of the item wins over the model and the header, and an empty one falls through.
// The indicator's size is 4 from the item although the model says 2, its position 12 comes from
// the model, and the null flow control leaves the header's "hardware".
TEST_F(Carregar, ItemOverridesTheHeaderAndTheModelFillsTheSendingForm) {
    cabecalho();
    erp.exec(
        "insert into korav_pcp__balanca (id_balanca, nome_modelo_balanca, rotina, "
        "forma_envio_peso, posicao_inicio_seq_pesagem, tamanho_seq_pesagem) "
        "values (5, 'Plataforma-60', 'x', 1, 12, 2)");
    item(10, "0", ", comunicacao, porta, bits_segundos", ", 'S', 'com2', 19200");
    item(11, "1",
         ", id_balanca, comunicacao, porta, bits_segundos, paridade, controle_fluxo, "
         "utiliza_estabilizacao_balanca, tamanho_buffer, tamanho_seq_pesagem, ip, ip_porta, "
         "detectar_porta_serial, protocolo_captura_peso, comando_leitura_balanca",
         ", 5, 'S', 'com4', 57600, 'impar', null, 1, 12, 4, '10.0.0.9', 30000, 1, 1, 2");

    // With id 0 the default item 11 is chosen, although item 10 has the lower id.
    TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, "ESTACAO-DEMO", 0);
    EXPECT_EQ(p.id_parametro_balanca_item, 11);
    EXPECT_EQ(p.Balanca, "PLATAFORMA-60");
    EXPECT_EQ(p.TipoRotinaBalanca, "X");
    EXPECT_EQ(p.PortaComunicacao, "COM4");
    EXPECT_EQ(p.BitsSegundos, 57600);
    EXPECT_EQ(p.BitsDados, 7);        // the header's
    EXPECT_EQ(p.Paridade, ppEspaco);  // "IMPAR" without its accent
    EXPECT_EQ(p.ControleFluxo, cfHardware);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 1);
    EXPECT_EQ(p.TamanhoBuffer, 12);
    EXPECT_EQ(p.FormaEnvioPeso, 1);
    EXPECT_EQ(p.PosicaoInicioIndicadorPesagem, 12);
    EXPECT_EQ(p.TamanhoIndicadorPesagem, 4);  // the item's
    EXPECT_EQ(p.balancaComunicacao, "S");
    EXPECT_EQ(p.balancaIP, "10.0.0.9");
    EXPECT_EQ(p.balancaIpPorta, 30000);
    EXPECT_EQ(p.detectar_porta_serial, 1);
    EXPECT_EQ(p.protocoloBalancaPrix, 1);
    EXPECT_EQ(p.protocoloCapturaPeso, 1);
    EXPECT_EQ(p.ComandoLeituraPrix, 2);

    // An item asked for by its id, default or not; its model missing, the header names it.
    p = CarregarParametrizacaoPeriferico(1, "ESTACAO-DEMO", 10);
    EXPECT_EQ(p.id_parametro_balanca_item, 10);
    EXPECT_EQ(p.PortaComunicacao, "COM2");
    EXPECT_EQ(p.BitsSegundos, 19200);
    EXPECT_EQ(p.Balanca, "MODELO VELHO");
    EXPECT_EQ(p.TipoRotinaBalanca, "G");
    // Asking for an item that does not exist gives the plain defaults, even though the header is
    // there.
    EXPECT_FALSE(CarregarParametrizacaoPeriferico(1, "ESTACAO-DEMO", 12).Parametrizado);
}

TEST_F(Carregar, AnItemWithoutPadraoIsADefaultAndNonDefaultItemsAreSkipped) {
    cabecalho();
    item(20, "0", ", porta", ", 'COM8'");
    // A header whose items are all non-default yields nothing, in contrast to a header with no
    // items at all.
    EXPECT_FALSE(CarregarParametrizacaoPeriferico(1, "ESTACAO-DEMO", 0).Parametrizado);
    item(21, "null", ", porta", ", 'COM9'");
    const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, "ESTACAO-DEMO", 0);
    EXPECT_TRUE(p.Parametrizado);
    EXPECT_EQ(p.PortaComunicacao, "COM9");
}

}  // namespace
