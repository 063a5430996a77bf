#pragma once
// A small sound player for the error sound of message windows, and the system beep it falls back
// to. Lives on the UI thread. Nothing here raises: a sound that cannot play is a beep.
#include <QObject>
#include <atomic>
#include <string>

class QSoundEffect;

namespace ui {

// The system's default beep. Counted, so tests can tell that it sounded.
void beep() noexcept;
int beepCount() noexcept;

class SoundPlayer : public QObject {
  public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    void setFileName(const std::string& path) { fileName_ = path; }
    const std::string& fileName() const { return fileName_; }

    // Starts playing the WAV file without waiting. A missing file, no audio output, or a file
    // that turns out unplayable (found while it loads) sounds the system beep instead.
    void play() noexcept;

  private:
    void onStatusChanged();
    std::string fileName_;
    QSoundEffect* effect_ = nullptr;
    bool waitingToPlay_ = false;
};

}  // namespace ui
