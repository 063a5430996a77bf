/*
 * Sets up, opens, probes and releases the station's serial ports and TCP sockets. The two
 * ConfigurarPorta routines first release the device, then apply the database parameters or,
 * without them, the settings in PORT.INI, and open a serial port once its name is known to exist.
 * Releasing an open port writes PORT.INI, which is how its settings reach a later start. For TCP,
 * AbrirSocketCliente begins the connection and leaves the address on the socket, and
 * VerificarConexaoSocket later waits for the result and names that address in its warning.
 * DetectarPortaBalanca searches the COM ports for a sending scale and has the port it finds
 * stored.
 */
#include "peripherals/rotinas.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>

#include "platform/db/query.h"
#include "platform/db/value.h"
#include "platform/i18n/format.h"
#include "platform/i18n/text.h"
#include "platform/net/server.h"
#include "platform/serial/data_packet.h"
#include "platform/serial/port.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"

namespace {

// The device warnings, as the operator knows them.
const std::string kAdvertencia = ".:: Advertência ::.";
// The two halves enclose the quoted port name, so the space at the end of this one and at the
// start of the next belong to the sentence.
const std::string kPortaInexistente = "Porta de Comunicação parametrizada ";
const std::string kPortaIndisponivel = " não existe ou está indisponível.";
const std::string kSocketNaoAbriu = "Não foi possível abrir a porta de comunicação ";
const std::string kDispositivoDesconhecido =
    "Dispositivo desconhecido.\nEntre em contato com o suporte técnico!";
const std::string kBalancaNaoLocalizada =
    "Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na Estação "
    "de Trabalho!!";
const std::string kEnderecoNaoInformado = "Endereço não informado.";
const std::string kPortaTcpInvalida = "Porta TCP inválida: ";

// One file name serves the scale and the reader alike, so it holds the settings of the port that
// was saved last.
const std::string kArquivoPorta = "PORT.INI";

// Rates the scale's port takes from the parameters; any other leaves the port's own.
constexpr std::array<int32_t, 15> kBaudBalanca = {110,   300,   600,    1200,   2400,
                                                  4800,  9600,  14400,  19200,  38400,
                                                  56000, 57600, 115200, 128000, 256000};
// The pre-label readers are only ever set to these.
constexpr std::array<int32_t, 6> kBaudLeitor = {2400, 4800, 9600, 14400, 19200, 38400};

// Where a client socket was sent, for the warning when it does not connect: Qt reports the peer's
// port only once connected.
const char* const kPropriedadeHost = "korav_host";
// Both properties are written by AbrirSocketCliente and read by VerificarConexaoSocket.
const char* const kPropriedadePorta = "korav_porta";

// Also used for sockets, with "host:port" in place of a port name.
void avisoPorta(const std::string& nome) {
    ui::warning(kPortaInexistente + "\"" + nome + "\"" + kPortaIndisponivel, kAdvertencia);
}

serial::Parity paridadeDaPorta(TParidadePeriferico p) {
    switch (p) {
        case ppNenhum:
            return serial::Parity::None;
        case ppPar:
            return serial::Parity::Even;
        case ppImpar:
            return serial::Parity::Odd;
        case ppMarca:
            return serial::Parity::Mark;
        case ppEspaco:
            return serial::Parity::Space;
    }
    // Reached just by a value outside the enum, and gives the same fallback as ParidadeDeTexto.
    return serial::Parity::Space;
}

serial::FlowControl fluxoDaPorta(TControleFluxo f) {
    switch (f) {
        case cfNenhum:
            return serial::FlowControl::None;
        case cfHardware:
            return serial::FlowControl::Hardware;
        case cfSoftware:
            return serial::FlowControl::Software;
    }
    return serial::FlowControl::None;
}

// One line's settings from the parameters: a rate outside the device's table and data bits
// outside 5..8 leave the port's own; stop bits other than 1 and 1.5 are two.
void aplicarLinha(serial::Port& porta, std::span<const int32_t> tabela, int32_t baud, int32_t dados,
                  double parada, TParidadePeriferico paridade, TControleFluxo fluxo) {
    // With 115200 the scale's port is set, as its table has that rate, while a reader's port keeps
    // its current rate.
    if (std::find(tabela.begin(), tabela.end(), baud) != tabela.end()) porta.setBaudRate(baud);
    if (dados >= 5 && dados <= 8) porta.setDataBits(dados);
    // Exact comparison works here, since 1 and 1.5 have exact binary forms. A parameter left at 0
    // therefore gives two stop bits.
    if (parada == 1)
        porta.setStopBits(serial::StopBits::One);
    else if (parada == 1.5)
        porta.setStopBits(serial::StopBits::OneAndHalf);
    else
        porta.setStopBits(serial::StopBits::Two);
    porta.setParity(paridadeDaPorta(paridade));
    porta.setFlowControl(fluxoDaPorta(fluxo));
}

// Opens and purges; an open that fails is a port the station goes without.
bool abrirEPurgar(serial::Port& porta) {
    try {
        if (!porta.open()) return false;
        porta.purge();
        return true;
    } catch (...) {
        return false;
    }
}

// A blank folder means the working folder, which is created on the way. The separator is added
// when absent, so "dados" and "dados/" both give "dados/PORT.INI".
std::string caminhoArquivo(const std::string& pasta, const std::string& arquivo) {
    std::string dir = i18n::trim(pasta);
    if (dir.empty()) dir = PastaTrabalho();
    if (dir.back() != '/') dir += '/';
    return dir + arquivo;
}

// This and the next two functions define the words of PORT.INI for writing and for reading back.
// Changing a word makes files already saved lose that setting.
const char* textoParada(serial::StopBits s) {
    switch (s) {
        case serial::StopBits::One:
            return "1";
        case serial::StopBits::OneAndHalf:
            return "1.5";
        case serial::StopBits::Two:
            return "2";
    }
    return "1";
}

// These words belong to PORT.INI and not to the parameter tables: "Impar" has no accent, and
// ParidadeDeTexto would take it for space parity.
const char* textoParidade(serial::Parity p) {
    switch (p) {
        case serial::Parity::None:
            return "Nenhum";
        case serial::Parity::Even:
            return "Par";
        case serial::Parity::Odd:
            return "Impar";
        case serial::Parity::Mark:
            return "Marca";
        case serial::Parity::Space:
            return "Espaco";
    }
    return "Nenhum";
}

const char* textoFluxo(serial::FlowControl f) {
    switch (f) {
        case serial::FlowControl::None:
            return "Nenhum";
        case serial::FlowControl::Hardware:
            return "Hardware";
        case serial::FlowControl::Software:
            return "Software";
    }
    return "Nenhum";
}

// Writes valor just on success, so a caller's variable keeps its earlier value when the text is no
// number.
bool lerInteiro(const std::string& texto, int32_t& valor) {
    try {
        size_t usados = 0;
        const long v = std::stol(texto, &usados);
        // The whole text has to be consumed: "9600" passes, while "9600x" stops after 4 of its 5
        // characters and is refused. The range test matters where long is wider than 32 bits;
        // beyond long itself, stol throws and the catch answers false.
        if (usados != texto.size() || v < INT32_MIN || v > INT32_MAX) return false;
        valor = int32_t(v);
        return true;
    } catch (...) {
        return false;
    }
}

// Has to run on the thread the device lives on; LiberarDispositivo sees to that. A device of
// another type, or one already idle, is left alone.
void liberarNaThreadDoDispositivo(QObject* dispositivo) {
    if (auto* porta = qobject_cast<serial::Port*>(dispositivo)) {
        // A closed port is not saved, so settings that were applied but never opened do not
        // replace those in the file.
        if (!porta->isOpen()) return;
        try {
            GravarConfiguracaoPorta(porta, "", kArquivoPorta);
        } catch (...) {
            // The settings file is a convenience; the port is released all the same.
        }
        porta->purge();
        porta->close();
        return;
    }
    if (auto* socket = qobject_cast<QAbstractSocket*>(dispositivo)) {
        if (socket->state() == QAbstractSocket::UnconnectedState) return;
        socket->flush();
        socket->disconnectFromHost();
        // disconnectFromHost may leave the socket closing while data is still unsent. abort drops
        // the rest, so the socket can be reused at once.
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
        return;
    }
    if (auto* servidor = qobject_cast<net::Server*>(dispositivo)) {
        // Clients can outlast the listening state, so either one is reason enough to close.
        if (servidor->isListening() || servidor->clientCount() > 0) servidor->close();
        return;
    }
    if (auto* servidor = qobject_cast<QTcpServer*>(dispositivo)) {
        if (servidor->isListening()) servidor->close();
    }
}

}  // namespace

// The result ends in a slash, so a file name can be appended directly.
std::string PastaTrabalho() {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be relative to the current
    // directory.
    const fs::path base = (tmp && *tmp) ? fs::path(tmp) : fs::path("/tmp");
    const fs::path pasta = base / "VELDRANA";
    std::error_code erro;
    // The error code overload keeps a failed creation from throwing. The path is returned all the
    // same, and the failure shows when a file is opened there.
    fs::create_directories(pasta, erro);
    std::string caminho = pasta.string();
    if (caminho.back() != '/') caminho += '/';
    return caminho;
}

bool PortaSerialExiste(const std::string& nome) {
    // Windows names may come with the device-namespace prefix; the port map takes the bare name.
    static const std::string prefixo = "\\\\.\\";
    std::string bare = nome;
    // The prefix is removed at the very start of the name only; a bare "COM12" passes unchanged.
    if (bare.rfind(prefixo, 0) == 0) bare.erase(0, prefixo.size());
    return serial::Port::available(bare);
}

void GravarConfiguracaoPorta(serial::Port* porta, const std::string& pasta,
                             const std::string& arquivo) {
    if (!porta) return;
    try {
        const std::string caminho = caminhoArquivo(pasta, arquivo);
        const serial::Settings& s = porta->settings();
        std::string nome = s.portName;
        // A line break inside the name would start a new line in the file and could be read back
        // as another setting.
        std::erase_if(nome, [](char c) { return c == '\r' || c == '\n'; });
        // Written aside and renamed, so a station never reads half a file.
        const std::string temporario = caminho + ".tmp";
        {
            std::ofstream f(temporario, std::ios::trunc);
            f << "[Porta]\n"
              << "Nome=" << nome << "\n"
              << "BitsSegundos=" << s.baudRate << "\n"
              << "BitsDados=" << s.dataBits << "\n"
              << "BitsParada=" << textoParada(s.stopBits) << "\n"
              << "Paridade=" << textoParidade(s.parity) << "\n"
              << "ControleFluxo=" << textoFluxo(s.flowControl) << "\n";
            // Closing flushes the buffer, so a full disk may show up only here. The stream is
            // tested afterwards, and on failure the earlier file stays in place.
            f.close();
            if (!f) return;
        }
        std::error_code erro;
        // The temporary file sits in the same folder, which lets the rename replace the old file
        // in one step. If that fails, the temporary one is removed.
        std::filesystem::rename(temporario, caminho, erro);
        if (erro) std::filesystem::remove(temporario, erro);
    } catch (...) {
    }
}

// Applies what it can recognise: a missing file, key or unknown word leaves the port's own setting
// as it was.
void CarregarConfiguracaoPorta(serial::Port* porta, const std::string& pasta,
                               const std::string& arquivo) {
    if (!porta) return;
    std::ifstream f(caminhoArquivo(pasta, arquivo));
    if (!f) return;
    std::map<std::string, std::string> valores;
    std::string linha;
    while (std::getline(f, linha)) {
        // getline stops at the line feed, so a file with Windows line ends leaves a carriage
        // return that would spoil the word comparisons below.
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        const size_t igual = linha.find('=');
        // Skips the "[Porta]" heading and blank lines.
        if (igual == std::string::npos) continue;
        // Only the key is trimmed; the value is kept as written, and "Paridade= Par" would match
        // no word. When a key is repeated, the last line wins.
        valores[i18n::trim(linha.substr(0, igual))] = linha.substr(igual + 1);
    }
    auto valor = [&](const char* chave) -> const std::string* {
        auto it = valores.find(chave);
        return it == valores.end() ? nullptr : &it->second;
    };
    int32_t n = 0;
    if (auto* v = valor("Nome"); v && !v->empty()) porta->setPortName(*v);
    if (auto* v = valor("BitsSegundos"); v && lerInteiro(*v, n)) porta->setBaudRate(n);
    if (auto* v = valor("BitsDados"); v && lerInteiro(*v, n)) porta->setDataBits(n);
    // Reads a word back by trying each setting against the text used for writing, so there is no
    // second table to keep in step.
    for (auto s : {serial::StopBits::One, serial::StopBits::OneAndHalf, serial::StopBits::Two})
        if (auto* v = valor("BitsParada"); v && *v == textoParada(s)) porta->setStopBits(s);
    for (auto p : {serial::Parity::None, serial::Parity::Even, serial::Parity::Odd,
                   serial::Parity::Mark, serial::Parity::Space})
        if (auto* v = valor("Paridade"); v && *v == textoParidade(p)) porta->setParity(p);
    for (auto c :
         {serial::FlowControl::None, serial::FlowControl::Hardware, serial::FlowControl::Software})
        if (auto* v = valor("ControleFluxo"); v && *v == textoFluxo(c)) porta->setFlowControl(c);
}

// Accepts null. The work may be handed to the UI thread with the bare pointer, so the device must
// stay alive until it has run there.
void LiberarDispositivo(QObject* dispositivo) {
    if (!dispositivo) return;
    // The reading thread releases the window's devices as it ends; they live on the UI thread.
    QCoreApplication* app = QCoreApplication::instance();
    // Qt sockets and servers may be used only from their own thread. The hand-over happens when
    // the device belongs to the UI thread and the caller does not; otherwise the release runs
    // right here.
    if (app && dispositivo->thread() == app->thread() &&
        QThread::currentThread() != app->thread()) {
        ui::runOnUiThread([dispositivo] { liberarNaThreadDoDispositivo(dispositivo); });
        return;
    }
    liberarNaThreadDoDispositivo(dispositivo);
}

// The result is true only for a serial port that was opened. A null device matches neither type
// and ends in the unknown device warning.
bool ConfigurarPortaBalanca(QObject* dispositivo, const TParametrizacaoPeriferico& parametro) {
    PastaTrabalho();
    // The release comes first because it saves the port's current settings, which the lines below
    // replace.
    LiberarDispositivo(dispositivo);

    if (auto* porta = qobject_cast<serial::Port*>(dispositivo)) {
        if (parametro.Parametrizado) {
            porta->setPortName(parametro.PortaComunicacao);
            aplicarLinha(*porta, kBaudBalanca, parametro.BitsSegundos, parametro.BitsDados,
                         parametro.BitsParada, parametro.Paridade, parametro.ControleFluxo);
        } else {
            CarregarConfiguracaoPorta(porta, "", kArquivoPorta);
        }
        if (parametro.PortaComunicacao.empty()) return false;
        // Asked after release: a port this station still held would count as absent.
        if (!PortaSerialExiste(parametro.PortaComunicacao)) {
            avisoPorta(parametro.PortaComunicacao);
            return false;
        }
        return abrirEPurgar(*porta);
    }

    if (auto* socket = qobject_cast<QTcpSocket*>(dispositivo)) {
        // The item keeps the TCP port in 16 bits; the socket takes those bits as the port.
        const int32_t portaTcp = uint16_t(parametro.balancaIpPorta);
        // The empty text says the connection was begun, not that it stands. The socket branch
        // gives false either way, and VerificarConexaoSocket tells whether it succeeded.
        const std::string erro = AbrirSocketCliente(socket, parametro.balancaIP, portaTcp);
        if (!erro.empty())
            ui::warning(kSocketNaoAbriu + "\"" + parametro.balancaIP + ":" +
                            std::to_string(portaTcp) + "\n" + erro,
                        kAdvertencia);
        return false;
    }

    ui::warning(kDispositivoDesconhecido, kAdvertencia);
    return false;
}

// The record is not const because, without parameters, the reader's port name found in PORT.INI is
// written back into it.
bool ConfigurarPortaLeitor(QObject* dispositivo, serial::DataPacket* pacote,
                           TParametrizacaoPeriferico& parametro) {
    PastaTrabalho();
    LiberarDispositivo(dispositivo);

    auto* porta = qobject_cast<serial::Port*>(dispositivo);
    if (!porta) {
        ui::warning(kDispositivoDesconhecido, kAdvertencia);
        return false;
    }
    if (!parametro.Parametrizado) {
        CarregarConfiguracaoPorta(porta, "", kArquivoPorta);
        // Taken from the port after loading, so the presence test below checks the name that will
        // be opened. If the file gave no name, this is the one the port already had.
        parametro.PortaComunicacaoLeitor = porta->portName();
    }
    // The reader's presence is asked before its settings touch the port.
    if (!PortaSerialExiste(parametro.PortaComunicacaoLeitor)) {
        avisoPorta(parametro.PortaComunicacaoLeitor);
        return false;
    }
    if (parametro.Parametrizado) {
        porta->setPortName(parametro.PortaComunicacaoLeitor);
        aplicarLinha(*porta, kBaudLeitor, parametro.BitsSegundosLeitor, parametro.BitsDadosLeitor,
                     parametro.BitsParadaLeitor, parametro.ParidadeLeitor,
                     parametro.ControleFluxoLeitor);
    }
    // The packet is optional. Its delimiters are set before the port opens, so the first bytes to
    // arrive are already cut by them.
    if (pacote) {
        pacote->setPort(porta);
        pacote->setStartText(parametro.StringInicioLeitor);
        pacote->setEndText(parametro.StringFimLeitor);
    }
    return abrirEPurgar(*porta);
}

// Returns the first text heard, or an empty one for a null port, a failed open or silence. After a
// successful open the port stays open under the tried name, which DetectarPortaBalanca relies on
// when it stops at a hit.
std::string TestarPortaSerial(serial::Port* porta, const std::string& nome) {
    if (!porta) return "";
    // Closed before the rename, since the previous attempt may have left it open under another
    // name.
    porta->close();
    porta->setPortName(nome);
    if (!porta->open()) return "";
    // A scale sends all the time: a few milliseconds are enough to hear one.
    for (int i = 0; i < 31; ++i) {
        // The first non-empty read ends the wait; a silent port costs all 31 reads.
        std::string lido = porta->read(1024, 4);
        if (!lido.empty()) return lido;
    }
    return "";
}

// Does nothing unless the parameter is exactly 1. On success the port is left open on the name
// that answered.
void DetectarPortaBalanca(const TParametrizacaoPeriferico& parametro, serial::Port* porta) {
    if (parametro.detectar_porta_serial != 1 || !porta) return;
    const std::string original = porta->portName();
    const bool estavaAberta = porta->isOpen();

    std::string encontrada;
    // The configured port is tried first. If the scale answers there, encontrada stays empty and
    // nothing is written to the database.
    std::string lido = TestarPortaSerial(porta, original);
    // Stops at the first port that sends anything, whatever the text is: with the scale on COM4,
    // COM5 to COM20 are not opened.
    for (int n = 1; lido.empty() && n <= 20; ++n) {
        const std::string nome = "COM" + std::to_string(n);
        lido = TestarPortaSerial(porta, nome);
        if (!lido.empty()) encontrada = nome;
    }
    if (lido.empty()) {
        ui::warning(kBalancaNaoLocalizada);
        // The configured port stays as it was, so a scale switched on later is still heard.
        porta->close();
        // The last probe left another name on the port. The original is restored while it is
        // closed, and it is reopened only if it was open on entry.
        porta->setPortName(original);
        if (estavaAberta) porta->open();
        return;
    }
    // A name equal to the configured one needs no write.
    if (!encontrada.empty() && encontrada != parametro.PortaComunicacao)
        AtualizarPortaBalanca(parametro, encontrada);
}

void AtualizarPortaBalanca(const TParametrizacaoPeriferico& parametro, const std::string& nome) {
    // A blank name is refused, so it cannot replace the stored port. The record passed in is const
    // and keeps the old name after the call.
    if (i18n::trim(nome).empty()) return;
    db::Query q("Data_Base");
    q.addSql("BEGIN");
    q.addSql(
        "  korav_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca("
        ":p_id_parametro_balanca_item, :p_porta);");
    q.addSql("END;");
    // Bound as a float because the record holds the id as a double. Errors from the call are not
    // caught here and reach the caller.
    q.param("p_id_parametro_balanca_item").setAsFloat(parametro.id_parametro_balanca_item);
    q.param("p_porta").setAsString(nome);
    q.execSql();
}

// Returns a message for the operator, or an empty text once the attempt has started. connectToHost
// does not wait, so a refusal by the other side usually comes later.
std::string AbrirSocketCliente(QTcpSocket* socket, const std::string& host, int32_t porta) {
    if (!socket) return kEnderecoNaoInformado;
    // The pause lets a connection that was just cut go; a closed socket has nothing to let go.
    const bool emUso = socket->state() != QAbstractSocket::UnconnectedState;
    socket->abort();
    if (emUso) QThread::msleep(250);
    // Stored before the address is checked, so that a later warning can name even an address that
    // was refused.
    socket->setProperty(kPropriedadeHost, QString::fromStdString(host));
    socket->setProperty(kPropriedadePorta, porta);
    if (i18n::trim(host).empty()) return kEnderecoNaoInformado;
    // Checked before the cast to 16 bits, where 65536 would become 0.
    if (porta < 1 || porta > 65535) return kPortaTcpInvalida + std::to_string(porta);
    socket->connectToHost(QString::fromStdString(host), quint16(porta));
    // Catches a failure known at once. A socket with no error so far reports UnknownSocketError,
    // so that value is not taken for a failure.
    if (socket->state() == QAbstractSocket::UnconnectedState &&
        socket->error() != QAbstractSocket::UnknownSocketError)
        return socket->errorString().toStdString();
    return "";
}

bool VerificarConexaoSocket(QTcpSocket* socket) {
    if (!socket) return false;
    // Up to 600 ms for the connection, without running other window events meanwhile: a click or
    // a timer delivered here would start or stop the station in the middle of its start.
    if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForConnected(600);
    if (socket->state() == QAbstractSocket::ConnectedState) return true;

    // A socket that did not go through AbrirSocketCliente has no such properties, and Qt's own
    // peer name and port are used instead.
    const QVariant host = socket->property(kPropriedadeHost);
    const QVariant porta = socket->property(kPropriedadePorta);
    const std::string endereco =
        (host.isValid() ? host.toString() : socket->peerName()).toStdString() + ":" +
        std::to_string(porta.isValid() ? porta.toInt() : int(socket->peerPort()));
    avisoPorta(endereco);
    return false;
}

// Answers padrao when the cleaned text does not parse, so conversion failures do not surface as
// errors.
double TextoParaReal(const std::string& texto, double padrao) {
    std::string limpo = texto;
    if (i18n::numberFormat().decimalSeparator == ',') {
        // With a comma as the decimal separator, points are taken as thousands marks: "1.234,5"
        // becomes "1234,5". It also means "1.5" is read as 15 in that setting.
        std::erase(limpo, '.');
    }
    // After a weighing the separator is "." and "." marks decimals: the text converts as it is.
    double valor;
    return db::parseFloat(limpo, valor) ? valor : padrao;
}
