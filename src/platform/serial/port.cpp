/*
 * Wraps a QSerialPort and keeps an opened line usable through device failures. The line setters
 * store their values in settings_ and, when the port is open, pass them to the device first;
 * openDevice() hands them all over again each time. A fatal error travels from onError() through
 * the event loop to recover(), which closes and reopens the device, and the timer repeats
 * openDevice() when that fails. open_ is the state behind isOpen(), and it is cleared before the
 * QSerialPort is closed so that errors raised while closing start no new recovery.
 */
#include "platform/serial/port.h"

#include <QSerialPort>
#include <QThread>
#include <algorithm>

#include "platform/settings/settings.h"

namespace serial {
namespace {

QSerialPort::StopBits toQt(StopBits s) {
    switch (s) {
        case StopBits::One:
            return QSerialPort::OneStop;
        // Qt takes one and a half only on Windows; termios sends it for CSTOPB with 5 data bits.
        case StopBits::OneAndHalf:
        case StopBits::Two:
            return QSerialPort::TwoStop;
    }
    // Reached only by a value outside the enum, such as a cast integer; the two functions below
    // fall back the same way.
    return QSerialPort::OneStop;
}

QSerialPort::Parity toQt(Parity p) {
    switch (p) {
        case Parity::None:
            return QSerialPort::NoParity;
        case Parity::Even:
            return QSerialPort::EvenParity;
        case Parity::Odd:
            return QSerialPort::OddParity;
        case Parity::Mark:
            return QSerialPort::MarkParity;
        case Parity::Space:
            return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::FlowControl toQt(FlowControl f) {
    switch (f) {
        case FlowControl::None:
            return QSerialPort::NoFlowControl;
        case FlowControl::Hardware:
            return QSerialPort::HardwareControl;
        case FlowControl::Software:
            return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

std::string toStd(const QByteArray& b) {
    return std::string(b.constData(), size_t(b.size()));
}

}  // namespace

Port::Port(QObject* parent)
    : QObject(parent), port_(std::make_unique<QSerialPort>()), reopenTimer_(new QTimer(this)) {
    reopenTimer_->setInterval(1000);
    // A failed try leaves the timer running for the next one. The timer is stopped before
    // restored() goes out, so a slot that asks reopening() gets false.
    connect(reopenTimer_, &QTimer::timeout, this, [this] {
        if (!openDevice()) return;
        reopenTimer_->stop();
        emit restored();
    });
    connect(port_.get(), &QSerialPort::readyRead, this, [this] {
        if (!holdReadyRead_) emit readyRead();
    });
    connect(port_.get(), &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

Port::~Port() {
    close();
}

std::string Port::devicePath() const {
    return settings::portPath(settings_.portName);
}

bool Port::setPortName(const std::string& name) {
    if (isOpen()) return false;
    settings_.portName = name;
    return true;
}

bool Port::setBaudRate(int32_t rate) {
    if (rate <= 0) return false;
    // The device is asked first and settings_ changes only on success. After a refusal the stored
    // rate is sent again, so that the line and baudRate() agree.
    if (isOpen() && !port_->setBaudRate(rate)) {
        error_ = port_->errorString().toStdString();
        port_->setBaudRate(settings_.baudRate);
        return false;
    }
    settings_.baudRate = rate;
    return true;
}

bool Port::setDataBits(int bits) {
    // The range check also makes the cast below valid: the QSerialPort::DataBits values are the
    // numbers 5 to 8 themselves.
    if (bits < 5 || bits > 8) return false;
    if (isOpen() && !port_->setDataBits(QSerialPort::DataBits(bits))) {
        error_ = port_->errorString().toStdString();
        return false;
    }
    settings_.dataBits = bits;
    return true;
}

bool Port::setStopBits(StopBits bits) {
    if (isOpen() && !port_->setStopBits(toQt(bits))) {
        error_ = port_->errorString().toStdString();
        return false;
    }
    settings_.stopBits = bits;
    return true;
}

bool Port::setParity(Parity parity) {
    if (isOpen() && !port_->setParity(toQt(parity))) {
        error_ = port_->errorString().toStdString();
        return false;
    }
    settings_.parity = parity;
    return true;
}

bool Port::setFlowControl(FlowControl flow) {
    if (isOpen() && !port_->setFlowControl(toQt(flow))) {
        error_ = port_->errorString().toStdString();
        return false;
    }
    settings_.flowControl = flow;
    return true;
}

bool Port::setSettings(const Settings& s) {
    bool ok = true;
    if (!isOpen()) settings_.portName = s.portName;
    // Each setter stands left of && so that it runs even after an earlier one failed. With a rate
    // of 0 and 7 data bits the old rate stays, the data bits still change and the result is false.
    ok = setBaudRate(s.baudRate) && ok;
    ok = setDataBits(s.dataBits) && ok;
    ok = setStopBits(s.stopBits) && ok;
    ok = setParity(s.parity) && ok;
    ok = setFlowControl(s.flowControl) && ok;
    return ok;
}

void Port::applyAll() {
    port_->setBaudRate(settings_.baudRate);
    port_->setDataBits(QSerialPort::DataBits(settings_.dataBits));
    port_->setStopBits(toQt(settings_.stopBits));
    port_->setParity(toQt(settings_.parity));
    port_->setFlowControl(toQt(settings_.flowControl));
}

bool Port::open() {
    if (isOpen()) return true;
    error_.clear();
    const std::string path = devicePath();
    if (path.empty()) {
        error_ = "No serial port name";
        return false;
    }
    // Ends the tries for a lost device: if this open fails the timer stays off, and if it succeeds
    // no restored() is emitted.
    reopenTimer_->stop();
    return openDevice();
}

bool Port::openDevice() {
    // The path is worked out again at each try. A lost port counts as closed, so a name set
    // meanwhile is used by the next timer tick.
    port_->setPortName(QString::fromStdString(devicePath()));
    applyAll();  // a closed QSerialPort keeps them and sets the line up as it opens
    if (!port_->open(QIODevice::ReadWrite)) {
        error_ = port_->errorString().toStdString();
        return false;
    }
    ++generation_;
    open_ = true;
    return true;
}

void Port::setReopenInterval(int ms) {
    // At least 1 ms: an interval of 0 would make the timer fire on every pass of the event loop.
    reopenTimer_->setInterval(std::max(ms, 1));
}

int Port::reopenIntervalMs() const {
    return reopenTimer_->interval();
}

bool Port::reopening() const {
    return reopenTimer_->isActive();
}

void Port::close() {
    // Comes before the check below because a lost port is already closed while its timer still
    // runs.
    reopenTimer_->stop();
    if (!port_->isOpen()) {
        open_ = false;
        return;
    }
    open_ = false;
    port_->close();
}

void Port::purge() {
    if (QThread::currentThread() == thread()) {
        doPurge();
    } else {
        // Queued: the reading thread must never wait for the UI thread (which may be waiting for
        // it).
        QMetaObject::invokeMethod(
            this, [this] { doPurge(); }, Qt::QueuedConnection);
    }
}

void Port::doPurge() {
    // A queued purge may arrive after the port was closed; purged() is then not emitted.
    if (!isOpen()) return;
    port_->clear(QSerialPort::AllDirections);
    emit purged();
}

std::string Port::readAll() {
    if (!isOpen()) return {};
    return toStd(port_->readAll());
}

std::string Port::read(size_t maxBytes, int waitMs) {
    if (!isOpen() || maxBytes == 0) return {};
    if (port_->bytesAvailable() == 0) {
        // waitForReadyRead() emits readyRead() from inside the wait, and a slot that answered it
        // with readAll() would leave nothing for the read below.
        holdReadyRead_ = true;
        port_->waitForReadyRead(waitMs);
        holdReadyRead_ = false;
    }
    // Slots can run during the wait and may have closed the port.
    if (!isOpen()) return {};
    return toStd(port_->read(qint64(maxBytes)));
}

bool Port::write(std::string_view bytes) {
    if (!isOpen()) return false;
    // The bytes go into QSerialPort's buffer and flush() sends what it can without blocking, so
    // true means accepted, not yet transmitted. An error gives -1, which never equals the size.
    const qint64 n = port_->write(bytes.data(), qint64(bytes.size()));
    port_->flush();
    return n == qint64(bytes.size());
}

// Takes an int because the header only forward-declares QSerialPort and so cannot name its nested
// enum.
void Port::onError(int code) {
    const auto e = QSerialPort::SerialPortError(code);
    if (e == QSerialPort::NoError) return;
    error_ = port_->errorString().toStdString();
    if (!isOpen()) return;
    // Other errors only leave their text in error_. A wait that runs out in read() reports
    // TimeoutError, for example, and must not close a working port.
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError &&
        e != QSerialPort::WriteError)
        return;
    // QSerialPort is still inside its notifier here: close from the event loop instead.
    const QString message = port_->errorString();
    // One failure can raise several errors, each queueing a report. If two are queued in
    // generation 3, the first reopens the port as generation 4 and the second no longer matches,
    // so the fresh connection is left alone.
    const unsigned generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, message, generation] {
            if (isOpen() && generation == generation_) recover(message);
        },
        Qt::QueuedConnection);
}

void Port::recover(const QString& message) {
    // With open_ false, an error raised by the close or by a failed reopen is recorded in
    // onError() but queues no further recovery.
    open_ = false;
    port_->close();
    // A read that failed while the device is still there (bytes racing a purge) is over once the
    // port is open again; only a device that stays away is reported.
    if (openDevice()) return;
    emit lost(message);
    reopenTimer_->start();
}

bool Port::available(const std::string& name) {
    // The probe opens with the default Settings, so the line is briefly set to 9600 baud, 8 data
    // bits, no parity and one stop bit. An empty name fails in open() and gives false.
    Port probe;
    probe.setPortName(name);
    const bool ok = probe.open();
    probe.close();
    return ok;
}

}  // namespace serial
