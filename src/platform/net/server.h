#pragma once
// A TCP server socket for a supplier's system that connects to the station: it keeps its
// clients, hands each read to a callback as one whole message, and writes to the first client.
// Lives on the UI thread, like every socket of a window.
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <string>
#include <vector>

namespace net {

class Server : public QObject {
    Q_OBJECT
  public:
    explicit Server(QObject* parent = nullptr);
    ~Server() override;

    // When set, only connections from this address are kept; any other is closed at once.
    void setAllowedPeer(const std::string& host) { allowedPeer_ = host; }
    // Listens on every local address; false (with errorString()) when the port cannot be taken.
    bool listen(quint16 port);
    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    std::string errorString() const { return server_.errorString().toStdString(); }
    // Closes the listening socket and every client.
    void close();

    // Bytes of one read event of a client (raw, as the peer sent them).
    std::function<void(const QByteArray&)> onRead;
    // A socket error of a client: the station swallows it.
    std::function<void(const std::string&)> onError;
    // A log line about peers (a refused address, a client that left).
    std::function<void(const std::string&)> onLog;

    // Sends to the first connected client; false when none is connected or writing failed.
    bool sendToFirstClient(const QByteArray& bytes);
    int clientCount() const;

  private:
    void acceptPending();
    QTcpServer server_;
    std::vector<QPointer<QTcpSocket>> clients_;
    std::string allowedPeer_;
};

// Windows-1252 text, as the suppliers' systems speak it, from and to the station's UTF-8.
QByteArray toCp1252(const std::string& utf8);
std::string fromCp1252(const QByteArray& bytes);

}  // namespace net
