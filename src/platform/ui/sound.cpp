/*
 * Plays a sound file and falls back to the system beep when it cannot. play() checks the file and
 * the audio output first; a failure that shows only while the file loads arrives later in
 * onStatusChanged(), which then beeps. beep() works from any thread by queuing the call to the UI
 * thread.
 */
#include "platform/ui/sound.h"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

#include "platform/ui/calls.h"
#ifdef KORAV_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

namespace ui {
namespace {

std::atomic<int> g_beeps{0};

void systemBeep() {
    // QApplication::beep() needs a GUI application; under a plain QCoreApplication nothing sounds.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

}  // namespace

void beep() noexcept {
    // Counted before the attempt, so the count rises even when no sound comes out.
    g_beeps.fetch_add(1);
    try {
        if (isUiThread())
            systemBeep();
        else
            post(&systemBeep);
    } catch (...) {
    }
}

int beepCount() noexcept {
    return g_beeps.load();
}

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play() noexcept {
    try {
        const QString path = QString::fromStdString(fileName_);
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            beep();
            return;
        }
#ifdef KORAV_HAVE_MULTIMEDIA
        if (QMediaDevices::audioOutputs().isEmpty()) {
            beep();
            return;
        }
        if (!effect_) {
            // Created on first use and owned by this player as its QObject parent.
            effect_ = new QSoundEffect(this);
            connect(effect_, &QSoundEffect::statusChanged, this, &SoundPlayer::onStatusChanged);
        }
        const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        if (effect_->source() != url) effect_->setSource(url);
        // A file that already failed to load brings no new status change, so the beep must come
        // from here.
        if (effect_->status() == QSoundEffect::Error) {
            beep();
            return;
        }
        // Loading may still fail; the status change tells, and then the beep stands in.
        waitingToPlay_ = effect_->status() != QSoundEffect::Ready;
        effect_->play();
#else
        beep();  // built without an audio library: the beep is all there is
#endif
    } catch (...) {
        beep();
    }
}

void SoundPlayer::onStatusChanged() {
#ifdef KORAV_HAVE_MULTIMEDIA
    // The flag limits a failed load to one beep per play().
    if (!waitingToPlay_ || !effect_) return;
    if (effect_->status() == QSoundEffect::Error) {
        waitingToPlay_ = false;
        beep();
    } else if (effect_->status() == QSoundEffect::Ready) {
        waitingToPlay_ = false;
    }
#endif
}

}  // namespace ui
