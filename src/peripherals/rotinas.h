#pragma once
// Device routines of the workstation shared across the station: the peripheral parameters turned
// into open serial ports and sockets, the scale's port detection, "PORT.INI" with the last port
// settings, the release of a device and the work folder.
//
// A device is a serial::Port, a QTcpSocket (a scale or a conveyor reached over TCP) or a TCP
// server socket (net::Server or QTcpServer), handed as a QObject*. Problems are reported in
// warning boxes (ui::warning) and the routine carries on; database errors pass on.
//
// Thread safety: the routines run on the thread that calls them; the devices belong to the UI
// thread, where the station sets them up. LiberarDispositivo may be called from the reading
// thread: it then releases the device on the UI thread and waits for it.
#include <cstdint>
#include <string>

#include "peripherals/parametrizacao.h"

class QObject;
class QTcpSocket;
namespace serial {
class Port;
class DataPacket;
}  // namespace serial

// The work folder: "VELDRANA/" inside $TMPDIR (or /tmp), created with its parents on every call;
// the path ends in "/".
std::string PastaTrabalho();

// True when the serial port (a name such as "COM3", mapped to its device, or a device path, with
// or without the "\\.\" prefix) is present and no one holds it open: it is opened exclusively and
// closed at once. A port this program holds open counts as absent.
bool PortaSerialExiste(const std::string& nome);

// Stores the port's settings (name, rate, data bits, stop bits, parity, flow control) in
// pasta + arquivo; an empty pasta is the work folder. Errors are ignored.
void GravarConfiguracaoPorta(serial::Port* porta, const std::string& pasta,
                             const std::string& arquivo);
// Sets the port from settings stored by GravarConfiguracaoPorta; a missing file or value leaves
// the port's own. The name changes only while the port is closed.
void CarregarConfiguracaoPorta(serial::Port* porta, const std::string& pasta,
                               const std::string& arquivo);

// Releases a device: an open serial port has its settings stored in the work folder's
// "PORT.INI", its buffers discarded and is closed; an active client or server socket is
// disconnected and closed. Anything else, or a device that is not open, is left alone.
void LiberarDispositivo(QObject* dispositivo);

// The scale's device from the parameters. A serial port is set up (from "PORT.INI" when the
// station has no parametrization) and opened when PortaComunicacao is present: true. A client
// socket starts connecting to balancaIP:balancaIpPorta: false (ask VerificarConexaoSocket).
bool ConfigurarPortaBalanca(QObject* dispositivo, const TParametrizacaoPeriferico& parametro);

// The pre-label reader's port and its packet framer (may be nullptr): the port's presence is
// tested first, then the reader's settings are applied, the framer attached with the reader's
// start and end texts and the port opened: true. Without a parametrization the port comes from
// "PORT.INI" and its name is copied into parametro.PortaComunicacaoLeitor.
bool ConfigurarPortaLeitor(QObject* porta, serial::DataPacket* pacote,
                           TParametrizacaoPeriferico& parametro);

// With detectar_porta_serial = 1: looks for the scale on the port's own name, then on COM1 to
// COM20, and leaves the port open where data came; a new COM name is stored on the scale item.
// Nothing found: the warning, and the port is back on its own name.
void DetectarPortaBalanca(const TParametrizacaoPeriferico& parametro, serial::Port* porta);

// Reopens the port under the name and returns the first data read within about 124 ms; "" when
// the port cannot be opened or stays silent. The port is left open when it opened.
std::string TestarPortaSerial(serial::Port* porta, const std::string& nome);

// Records the serial port where the scale item of the parameters was found.
void AtualizarPortaBalanca(const TParametrizacaoPeriferico& parametro, const std::string& nome);

// Drops any connection of the socket, waits 250 ms and starts connecting to host:porta (the
// address kept for VerificarConexaoSocket's warning). "" when the connection is under way, else
// the error's message (no address, a port outside 1..65535, a socket error raised at once).
std::string AbrirSocketCliente(QTcpSocket* socket, const std::string& host, int32_t porta);

// Gives a connecting socket about 600 ms, letting window and socket events run; true when it is
// connected, else the port warning with its address and port.
bool VerificarConexaoSocket(QTcpSocket* socket);

// A text to a number with a default: with the decimal separator "," the "." thousands marks are
// removed first; a plain string of digits converts in either number format.
double TextoParaReal(const std::string& texto, double padrao);
