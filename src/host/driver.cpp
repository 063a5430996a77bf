#include "host/driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <utility>

namespace host {
namespace {

constexpr int kTickMs = 100;
constexpr int kListWaitMs = 10000;  // the window fills its line list when it is shown
constexpr int kStopWaitMs = 30000;  // the reading thread ends its current box first
constexpr int kSettleMs = 500;      // the last grid refresh queued by the thread

QString plain(QString caption) {
    return caption.remove('&');
}

void say(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

}  // namespace

Driver::Driver(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &Driver::tick);
}

void Driver::arm() {
    timer_.start();
    QTimer::singleShot(0, this, &Driver::tick);
}

template <class T>
T* Driver::control(const char* name) const {
    return window_ ? window_->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QDialog* Driver::findStation() const {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || !d->isVisible()) continue;
        if (d->objectName() == "F_ProducaoAutomatizada" ||
            d->findChild<QPushButton*>("btnInicio") != nullptr)
            return d;
    }
    return nullptr;
}

void Driver::attach(QDialog* window) {
    window_ = window;
    watched_ = window;
    seen_ = true;
    attachedAt_ = QDateTime::currentDateTime();
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this] {
        gone_ = true;
        watched_ = nullptr;
        timer_.stop();
        emit stationClosed();
    });
    if (options_.headless && !connect(window, SIGNAL(linhaMonitorada(QString)), this,
                                      SLOT(monitorLine(QString)), Qt::DirectConnection))
        say("host: the station window offers no monitor log");
    if (options_.headless) watchWindowTexts();
}

// Nobody sees a headless window: its progress line and its warning go to the log as they change.
// The progress line swings between two texts at every box; those are said once, not every box.
void Driver::watchWindowTexts() {
    if (auto* progress = control<QLineEdit>("edtprogresso")) {
        connect(progress, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (text == lastProgress_[0] || text == lastProgress_[1]) return;
            lastProgress_[1] = lastProgress_[0];
            lastProgress_[0] = text;
            say("host: window progress \"" + text + "\"");
        });
    }
    if (auto* warning = control<QLabel>("lblAviso")) {
        warning->installEventFilter(this);
        warning_ = warning;
    }
}

void Driver::tick() {
    if (!window_ && !gone_) {
        if (QDialog* w = findStation()) attach(w);
    }
    if (options_.headless || stop_ != Stop::None) answerDialogs();
    if (!window_) return;
    if (!prepared_ && stop_ == Stop::None) prepared_ = prepare();
    if (stop_ != Stop::None) continueStop();
}

// Line, date and start, once the window has filled its line list.
bool Driver::prepare() {
    auto* lines = control<QComboBox>("DBLookupComboBox1");
    const bool waited = attachedAt_.msecsTo(QDateTime::currentDateTime()) > kListWaitMs;
    if (!options_.line.empty()) {
        if (!lines) {
            fail("the station window has no line list (DBLookupComboBox1)");
            return true;
        }
        const int index =
            lines->findText(QString::fromStdString(options_.line), Qt::MatchFixedString);
        if (index < 0) {
            if (lines->count() == 0 && !waited) return false;
            QStringList known;
            for (int i = 0; i < lines->count(); ++i) known << "\"" + lines->itemText(i) + "\"";
            fail("the line \"" + options_.line +
                 "\" is not in the station's list: " + known.join(", ").toStdString());
            return true;
        }
        lines->setCurrentIndex(index);
        emit lines->activated(index);  // as the operator's pick
    }
    if (!options_.date.empty()) {
        auto* date = control<QDateEdit>("cxDateEdit1");
        const QDate day = QDate::fromString(QString::fromStdString(options_.date), "dd/MM/yyyy");
        if (!date) {
            fail("the station window has no date editor (cxDateEdit1)");
            return true;
        }
        date->setDate(day);
    }
    if (options_.start) {
        auto* button = control<QPushButton>("btnInicio");
        if (!button) {
            fail("the station window has no start button (btnInicio)");
            return true;
        }
        if (plain(button->text()) != "Parar") {
            if (!button->isEnabled()) {
                fail("the start button is disabled: pick a line with --line");
                return true;
            }
            say("host: starting the station on \"" + (lines ? lines->currentText() : QString()) +
                "\"");
            // The start may show a warning box whose loop runs this driver's timer again: the
            // start is pressed once, and the stop is already scheduled.
            prepared_ = true;
            if (options_.runFor >= 0)
                QTimer::singleShot(int(options_.runFor * 1000), this, &Driver::requestStop);
            button->click();
            return true;
        }
    }
    if (options_.runFor >= 0)
        QTimer::singleShot(int(options_.runFor * 1000), this, &Driver::requestStop);
    return true;
}

void Driver::requestStop() {
    const QDateTime now = QDateTime::currentDateTime();
    // Ctrl-C reaches both the host and the script that started it: one stop, not a hurried one.
    if (stopRequests_ == 0 || firstStop_.msecsTo(now) > 1000) ++stopRequests_;
    if (stopRequests_ == 1 && stop_ == Stop::None) firstStop_ = now;
    if (stop_ == Stop::None) stop_ = Stop::Begin;
    if (stopRequests_ > 1 && stop_ == Stop::WaitStopped) deadline_ = now;
    if (!timer_.isActive() && !gone_) timer_.start();
    QTimer::singleShot(0, this, &Driver::tick);
}

void Driver::continueStop() {
    const QDateTime now = QDateTime::currentDateTime();
    auto* button = control<QPushButton>("btnInicio");
    auto* progress = control<QLineEdit>("edtprogresso");
    switch (stop_) {
        case Stop::None:
            return;
        case Stop::Begin:
            if (button && plain(button->text()) == "Parar") {
                say("host: stopping the station");
                button->click();
                deadline_ = now.addMSecs(stopRequests_ > 1 ? 0 : kStopWaitMs);
                stop_ = Stop::WaitStopped;
            } else {  // not running: nothing to wait for
                deadline_ = now;
                stop_ = Stop::Settle;
                return;
            }
            [[fallthrough]];
        case Stop::WaitStopped:
            if (progress && progress->text() != "Parado" && now < deadline_) return;
            if (progress && progress->text() != "Parado")
                say("host: the station did not report \"Parado\"; closing it anyway");
            deadline_ = now.addMSecs(kSettleMs);
            stop_ = Stop::Settle;
            return;
        case Stop::Settle:
            if (now < deadline_) return;
            takeScreenshot();
            stop_ = Stop::Closing;
            window_->close();
            return;
        case Stop::Closing:
            // A window that refused to close (a box of its own came up) is asked again.
            if (window_->isVisible()) window_->close();
            return;
    }
}

void Driver::answerDialogs() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d || d == window_ || !d->isVisible() || d->findChild<QPushButton*>("btnInicio"))
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(d)) {
            say("host: message box \"" + box->windowTitle() + "\": " + box->text());
            QAbstractButton* button = box->defaultButton();
            if (!button) button = box->escapeButton();
            if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
            if (button)
                button->click();
            else
                box->reject();
            continue;
        }
        if (!d->isModal()) continue;
        QStringList texts;
        for (auto* edit : d->findChildren<QPlainTextEdit*>())
            if (!edit->toPlainText().isEmpty()) texts << edit->toPlainText();
        for (auto* label : d->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        say("host: dialog " + d->objectName() + " \"" + d->windowTitle() +
            "\": " + texts.join(" | "));
        d->reject();
    }
}

void Driver::takeScreenshot() {
    if (shot_ || options_.screenshot.empty() || !window_) return;
    shot_ = true;
    const QString file = QString::fromStdString(options_.screenshot);
    if (window_->grab().save(file, "PNG"))
        say("host: screenshot " + file);
    else
        fail("cannot write the screenshot " + options_.screenshot);
}

bool Driver::eventFilter(QObject* watched, QEvent* event) {
    // Compared as a plain object, and read only when it shows: the label also gets events
    // while it is being destroyed, when it is no longer a label.
    if (event->type() == QEvent::Show && watched == warning_)
        if (auto* label = qobject_cast<QLabel*>(watched))
            say("host: window warning \"" + label->text() + "\"");
    // Also when the operator closes the window: the picture is of its last state.
    // Compared as plain objects: the window may be half destroyed when its last events arrive.
    if (watched_ && watched == watched_ &&
        (event->type() == QEvent::Close || event->type() == QEvent::Hide))
        takeScreenshot();
    return QObject::eventFilter(watched, event);
}

void Driver::monitorLine(const QString& line) {
    say(line);
}

void Driver::fail(const std::string& message) {
    ++failures_;
    std::fprintf(stderr, "korav-host: %s\n", message.c_str());
    std::fflush(stderr);
    requestStop();
}

}  // namespace host
