#pragma once
// A packet framer attached to a serial port: drains the port as bytes arrive and emits each
// packet the framer completes. Lives on the port's thread (the UI thread in the station).
#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <string>

#include "platform/serial/packet_framer.h"
#include "platform/serial/port.h"

namespace serial {

class DataPacket : public QObject {
    Q_OBJECT
  public:
    explicit DataPacket(QObject* parent = nullptr);
    ~DataPacket() override;

    // Attaches to a port (nullptr detaches); any partial frame is forgotten.
    void setPort(Port* port);
    Port* port() const { return port_; }

    void setStartText(const std::string& text) { framer_.setStartText(text); }
    void setEndText(const std::string& text) { framer_.setEndText(text); }
    const std::string& startText() const { return framer_.startText(); }
    const std::string& endText() const { return framer_.endText(); }

  signals:
    // One framed packet, start and end texts removed; each byte one character.
    void packet(const QByteArray& data);

  private:
    void drain();

    QPointer<Port> port_;
    QMetaObject::Connection readConnection_, purgeConnection_, lostConnection_;
    PacketFramer framer_;
};

}  // namespace serial
