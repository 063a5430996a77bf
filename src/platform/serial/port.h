#pragma once
// A serial port on Qt Serial Port: a port name as the database writes it ("COM3", mapped to a
// device by settings::portPath) or a device path, line settings, exclusive open, purge, reads.
//
// Thread safety: a Port belongs to the thread that created it (the UI thread in the station); all
// calls are made there, except isOpen() and purge(), which any thread may call: purge() from
// another thread is queued to the port's thread and returns at once.
//
// A port that fails while open is opened again at once: a passing read error (bytes racing a
// purge) costs nothing more. When the device is really gone (unplugged adapter, peer that closed
// its end of a pseudo-terminal) the port emits lost() once and keeps trying to open the same
// device every reopenIntervalMs(), emitting restored() when it is back. close() ends the tries.
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QSerialPort;

namespace serial {

enum class Parity { None, Even, Odd, Mark, Space };
// POSIX lines know one or two stop bits: one and a half is sent as two, which the UART turns into
// one and a half with five data bits.
enum class StopBits { One, OneAndHalf, Two };
enum class FlowControl { None, Hardware, Software };

struct Settings {
    std::string portName = "COM1";
    int32_t baudRate = 9600;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;
    FlowControl flowControl = FlowControl::None;

    bool operator==(const Settings&) const = default;
};

class Port : public QObject {
    Q_OBJECT
  public:
    explicit Port(QObject* parent = nullptr);
    ~Port() override;

    // The name can only change while the port is closed; returns false otherwise.
    bool setPortName(const std::string& name);
    std::string portName() const { return settings_.portName; }
    std::string devicePath() const;  // the device the name leads to

    // Each setter applies at once to an open port and is remembered for the next open. False
    // (nothing changed) for a value the line cannot take, such as data bits outside 5..8 or a
    // rate the device refuses.
    bool setBaudRate(int32_t rate);
    bool setDataBits(int bits);
    bool setStopBits(StopBits bits);
    bool setParity(Parity parity);
    bool setFlowControl(FlowControl flow);
    int32_t baudRate() const { return settings_.baudRate; }
    int dataBits() const { return settings_.dataBits; }
    StopBits stopBits() const { return settings_.stopBits; }
    Parity parity() const { return settings_.parity; }
    FlowControl flowControl() const { return settings_.flowControl; }
    const Settings& settings() const { return settings_; }
    bool setSettings(const Settings& s);  // the name too, when closed

    // Opens the device for reading and writing, exclusively: a port another program or another
    // Port holds open is refused. False with errorString() on failure.
    bool open();
    void close();
    bool isOpen() const { return open_.load(); }

    // Discards what is waiting in the input and output buffers.
    void purge();

    // What has arrived so far (empty when closed).
    std::string readAll();
    // Waits up to waitMs for data and reads up to maxBytes; readyRead() is held back meanwhile,
    // so an attached packet framer does not take the bytes (probing a port for a scale).
    std::string read(size_t maxBytes, int waitMs);
    bool write(std::string_view bytes);

    std::string errorString() const { return error_; }

    // How often a lost device is tried again (default 1000 ms).
    void setReopenInterval(int ms);
    int reopenIntervalMs() const;
    // True while a lost device is being waited for.
    bool reopening() const;

    // True when the named port is present and no one holds it open (opened and closed at once).
    static bool available(const std::string& name);

  signals:
    void readyRead();
    void purged();
    void lost(const QString& message);
    void restored();

  private:
    void applyAll();
    bool openDevice();
    void onError(int code);
    void recover(const QString& message);
    void doPurge();

    Settings settings_;
    std::unique_ptr<QSerialPort> port_;
    std::atomic<bool> open_{false};
    unsigned generation_ = 0;  // one per open, so a late loss report spares a reopened port
    bool holdReadyRead_ = false;
    QTimer* reopenTimer_ = nullptr;
    std::string error_;
};

}  // namespace serial
