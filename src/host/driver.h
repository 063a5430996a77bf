#pragma once
// Drives the station window the way an operator would, through the Qt object names of its
// controls: picks the line and the date, presses start, and later stops, photographs and closes
// it. Headless, it also answers the dialogs nobody can see and prints the monitor log.
#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <string>

namespace host {

struct Options {
    std::string line;        // description of the line to pick ("" leaves the window's choice)
    std::string date;        // dd/mm/yyyy ("" leaves the server's date)
    std::string screenshot;  // PNG written just before the window closes ("" none)
    bool start = false;
    bool headless = false;
    double runFor = -1;  // seconds after the start until the stop; negative: until told
};

class Driver : public QObject {
    Q_OBJECT
  public:
    explicit Driver(Options options, QObject* parent = nullptr);

    // Starts looking for the station window; call before the export that opens it (a modal
    // window only returns control through the event loop).
    void arm();
    // Stop, photograph and close the window (a signal, or the end of --run-for). A second request
    // skips the wait for the reading thread.
    void requestStop();
    // One turn of the automation (also run by the timer).
    void tick();

    bool windowSeen() const { return seen_; }
    bool windowGone() const { return gone_; }
    int failures() const { return failures_; }

  signals:
    void stationClosed();

  public slots:
    void monitorLine(const QString& line);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Stop { None, Begin, WaitStopped, Settle, Closing };
    QDialog* findStation() const;
    void attach(QDialog* window);
    bool prepare();
    void continueStop();
    void answerDialogs();
    void takeScreenshot();
    void watchWindowTexts();
    void fail(const std::string& message);
    template <class T>
    T* control(const char* name) const;

    Options options_;
    QTimer timer_;
    QPointer<QDialog> window_;
    QObject* watched_ = nullptr;  // the window, for the event filter
    QObject* warning_ = nullptr;  // the window's warning line, said when it shows
    QString lastProgress_[2];     // the progress line's last two texts said
    bool seen_ = false;
    bool gone_ = false;
    bool prepared_ = false;
    bool shot_ = false;
    int failures_ = 0;
    int stopRequests_ = 0;
    Stop stop_ = Stop::None;
    QDateTime attachedAt_;
    QDateTime deadline_;
    QDateTime firstStop_;
};

}  // namespace host
