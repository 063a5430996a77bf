/*
 * Turns the socket's signals into a retry loop: a drop or failed attempt reaches onDown(), which
 * arms the single-shot timer, and attempt() then connects again. active_ gates the whole loop,
 * while down_ marks an open episode so that lost() and restored() come in pairs.
 */
#include "platform/net/reconnector.h"

#include <algorithm>

namespace net {

Reconnector::Reconnector(QTcpSocket* socket, QObject* parent) : QObject(parent), socket_(socket) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Reconnector::attempt);
    connect(socket, &QTcpSocket::disconnected, this, &Reconnector::onDown);
    connect(socket, &QTcpSocket::errorOccurred, this, [this] {
        // A refused or failed attempt ends in UnconnectedState without disconnected().
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) onDown();
    });
    connect(socket, &QTcpSocket::connected, this, [this] {
        if (!active_) return;
        pause_ = first_;
        if (down_) {
            down_ = false;
            emit restored();
        }
    });
}

void Reconnector::setPauses(std::chrono::milliseconds first, std::chrono::milliseconds max) {
    first_ = std::max(first, std::chrono::milliseconds(1));
    max_ = std::max(max, first_);
    pause_ = first_;
}

void Reconnector::start(const QString& host, quint16 port) {
    host_ = host;
    port_ = port;
    active_ = true;
    down_ = false;
    pause_ = first_;
    timer_.stop();
    // The caller's own connection may already have failed before start(), in which case no further
    // signal would set the loop going.
    if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) onDown();
}

void Reconnector::stop() {
    active_ = false;
    down_ = false;
    timer_.stop();
}

void Reconnector::onDown() {
    // One loss can arrive both as an error and as disconnected(); the running timer absorbs the
    // second, so the pause doubles once.
    if (!active_ || !socket_ || timer_.isActive()) return;
    if (!down_) {
        down_ = true;
        emit lost(socket_->errorString());
    }
    timer_.start(pause_);
    // The default pauses run 250, 500, 1000, 2000, 4000, then 5000 ms.
    pause_ = std::min(pause_ * 2, max_);
}

void Reconnector::attempt() {
    if (!active_ || !socket_) return;
    if (socket_->state() != QAbstractSocket::UnconnectedState) return;
    socket_->connectToHost(host_, port_);
}

}  // namespace net
