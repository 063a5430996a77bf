/*
 * Accepts TCP clients, filters them by peer address and passes their traffic to the owner's
 * callbacks, with two converters between UTF-8 and Windows-1252 alongside. acceptPending() wires
 * each kept socket, whose disconnected signal later removes it from clients_. That list holds
 * QPointers, so an entry turns null once its socket is destroyed, and the loops over it test for
 * that.
 */
#include "platform/net/server.h"

#include <QHostAddress>
#include <QString>

namespace net {

Server::Server(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, [this] { acceptPending(); });
}

Server::~Server() {
    close();
}

bool Server::listen(quint16 port) {
    return server_.listen(QHostAddress::Any, port);
}

void Server::close() {
    server_.close();
    for (auto& c : clients_)
        if (c) {
            // Disconnecting comes first because abort() can emit disconnected(), whose handler
            // erases from clients_ while this loop is still walking it.
            c->disconnect(this);
            c->abort();
            c->deleteLater();
        }
    clients_.clear();
}

namespace {
bool samePeer(const QHostAddress& peer, const std::string& allowed) {
    QHostAddress want(QString::fromStdString(allowed));
    // The allowed peer must be a literal IP address: a host name does not parse, so it matches
    // nobody and every client is refused.
    if (want.isNull()) return false;
    // An IPv4 peer may arrive as ::ffff:a.b.c.d on a dual-stack socket.
    return peer.isEqual(want, QHostAddress::TolerantConversion);
}
}  // namespace

void Server::acceptPending() {
    // One newConnection signal may stand for several waiting sockets, so the queue is drained
    // until it gives null.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        const QHostAddress peer = s->peerAddress();
        if (!allowedPeer_.empty() && !samePeer(peer, allowedPeer_)) {
            if (onLog)
                onLog("Conexão recusada de " + peer.toString().toStdString() + " (esperado " +
                      allowedPeer_ + ")");
            s->abort();
            s->deleteLater();
            continue;
        }
        s->setParent(this);
        clients_.emplace_back(s);
        if (onLog) onLog("Cliente conectado: " + peer.toString().toStdString());
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            QByteArray bytes = s->readAll();
            if (onRead && !bytes.isEmpty()) onRead(bytes);
        });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
            // A peer that closes normally is also reported as an error; it is left out here
            // because the disconnected handler already logs it.
            if (e != QAbstractSocket::RemoteHostClosedError && onError)
                onError(s->errorString().toStdString());
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // Null entries are swept out along with the socket that left. The socket itself goes
            // through deleteLater(), since it is still emitting this signal.
            for (auto it = clients_.begin(); it != clients_.end();)
                it = (*it == s || !*it) ? clients_.erase(it) : it + 1;
            if (onLog) onLog("Cliente desconectado");
            s->deleteLater();
        });
    }
}

bool Server::sendToFirstClient(const QByteArray& bytes) {
    for (auto& c : clients_)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            return c->write(bytes) == bytes.size() && c->flush();
    return false;
}

int Server::clientCount() const {
    int n = 0;
    for (auto& c : clients_) n += c ? 1 : 0;
    return n;
}

namespace {
// The code points of bytes 0x80 to 0x9F in Windows-1252 (0 where the code page has none).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

QByteArray toCp1252(const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    QByteArray out;
    out.reserve(text.size());
    // The loop goes by UTF-16 unit, so a character outside the basic plane, such as an emoji,
    // becomes two question marks.
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char b = '?';
        // The table is searched backwards from code point to byte: the euro sign U+20AC sits at
        // index 0 and gives 0x80. A unit found nowhere stays '?'.
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == u && u != 0) b = char(0x80 + i);
        out.append(b);
    }
    return out;
}

std::string fromCp1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Bytes outside this range equal their code points. One the code page leaves undefined,
        // such as 0x81, becomes U+FFFD, which toCp1252() would send back as '?'.
        if (b >= 0x80 && b <= 0x9F)
            text.append(QChar(kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : char16_t(0xFFFD)));
        else
            text.append(QChar(char16_t(b)));
    }
    return text.toStdString();
}

}  // namespace net
