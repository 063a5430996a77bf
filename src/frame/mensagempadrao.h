#pragma once
// The standard message window: a large centred red message with an OK button and, on request,
// the error sound. Background work shows its operator messages with it through the UI thread.
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
namespace ui {
class SoundPlayer;
}

class TF_MensagemPadrao : public QDialog {
    Q_OBJECT

  public:
    explicit TF_MensagemPadrao(QWidget* parent = nullptr);

    QLabel* lblMsg;
    QPushButton* btnOk;           // result ui::Result::Ok
    QPushButton* btnSim;          // result ui::Result::Yes
    QPushButton* btnNao;          // result ui::Result::No
    ui::SoundPlayer* PlayerErro;  // plays the error sound file of the settings
    bool DisparaSomErro = false;  // play the error sound when the window is shown

    void FormShow();

  protected:
    void showEvent(QShowEvent* event) override;
};

// Shows texto trimmed, in a font of tamanhoFonte points, with only "Ok", and the error sound when
// som is set; returns when the operator closes the window. Runs on the UI thread: a call from
// another thread waits there for it (see ui::runOnUiThread). Raises ui::Error with no application.
void MostraMensagemPadrao(const std::string& texto, int tamanhoFonte, bool som);
