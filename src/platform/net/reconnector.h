#pragma once
// Keeps a client socket connected to one address: once the peer drops (or was not there), it
// connects again after a pause that grows from firstPause to maxPause and starts again from
// firstPause after a success. lost() is emitted once per episode and restored() at its end, so a
// peer down for an hour costs one line in a log, not one per attempt.
//
// Lives on the socket's thread (the UI thread); every call is made there.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>

namespace net {

class Reconnector : public QObject {
    Q_OBJECT
  public:
    explicit Reconnector(QTcpSocket* socket, QObject* parent = nullptr);

    // Watches the socket, which the caller has connected (or is connecting) to host:port.
    void start(const QString& host, quint16 port);
    // Stops watching: call before closing the socket on purpose.
    void stop();
    bool active() const { return active_; }
    QString host() const { return host_; }
    quint16 port() const { return port_; }

    void setPauses(std::chrono::milliseconds first, std::chrono::milliseconds max);

  signals:
    void lost(const QString& error);
    void restored();

  private:
    void onDown();
    void attempt();
    QPointer<QTcpSocket> socket_;
    QTimer timer_;
    QString host_;
    quint16 port_ = 0;
    bool active_ = false;
    bool down_ = false;
    std::chrono::milliseconds first_{250}, max_{5000}, pause_{250};
};

}  // namespace net
