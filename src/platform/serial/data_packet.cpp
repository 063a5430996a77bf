#include "platform/serial/data_packet.h"

namespace serial {

DataPacket::DataPacket(QObject* parent) : QObject(parent) {}

DataPacket::~DataPacket() {
    setPort(nullptr);
}

void DataPacket::setPort(Port* port) {
    disconnect(readConnection_);
    disconnect(purgeConnection_);
    disconnect(lostConnection_);
    framer_.reset();
    port_ = port;
    if (!port) return;
    readConnection_ = connect(port, &Port::readyRead, this, &DataPacket::drain);
    // Bytes thrown away by a purge or a lost device must not complete a later frame.
    purgeConnection_ = connect(port, &Port::purged, this, [this] { framer_.reset(); });
    lostConnection_ = connect(port, &Port::lost, this, [this] { framer_.reset(); });
}

void DataPacket::drain() {
    if (!port_) return;
    const std::string burst = port_->readAll();
    for (const std::string& p : framer_.feed(burst))
        emit packet(QByteArray(p.data(), qsizetype(p.size())));
}

}  // namespace serial
