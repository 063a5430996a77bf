/*
 * Builds one modal dialog holding a message label and three answer buttons, and shows it through a
 * single function. That function creates the window on the UI thread, fills in the label and the
 * sound flag, hides the two buttons it does not use and then enters the modal loop. Showing the
 * window centres it and triggers the sound, so text, font and flag have to be set before that.
 */
#include "frame/mensagempadrao.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/i18n/text.h"
#include "platform/settings/settings.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/sound.h"

namespace {}  // namespace

TF_MensagemPadrao::TF_MensagemPadrao(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName("F_MensagemPadrao");
    setWindowTitle("Mensagem");
    setFixedSize(710, 295);

    lblMsg = new QLabel(this);
    lblMsg->setObjectName("lblMsg");
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    // Plain text keeps any markup characters in a message visible as typed.
    lblMsg->setTextFormat(Qt::PlainText);
    QFont fonte("Verdana");
    fonte.setBold(true);
    lblMsg->setFont(fonte);
    QPalette vermelho = lblMsg->palette();
    vermelho.setColor(QPalette::WindowText, Qt::red);
    lblMsg->setPalette(vermelho);

    btnOk = new QPushButton("Ok", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnSim = new QPushButton("&Sim", this);
    btnSim->setObjectName("btnSim");
    btnNao = new QPushButton("&Não", this);
    btnNao->setObjectName("btnNao");
    // done() hides the dialog and makes its code the result of the modal loop.
    connect(btnOk, &QPushButton::clicked, this, [this] { done(int(ui::Result::Ok)); });
    connect(btnSim, &QPushButton::clicked, this, [this] { done(int(ui::Result::Yes)); });
    connect(btnNao, &QPushButton::clicked, this, [this] { done(int(ui::Result::No)); });

    PlayerErro = new ui::SoundPlayer(this);
    PlayerErro->setFileName(settings::errorSoundFile());

    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnSim);
    botoes->addWidget(btnNao);
    botoes->addWidget(btnOk);
    botoes->addStretch();
    auto* painel = new QVBoxLayout(this);
    painel->addWidget(lblMsg, 1);
    painel->addLayout(botoes);
}

void TF_MensagemPadrao::showEvent(QShowEvent* event) {
    // Both centres are needed because move() takes the top-left corner: an available area of
    // 1920x1080 at 0,0 gives (959,539) - (354,147) = (605,392).
    if (QScreen* tela = screen()) move(tela->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    FormShow();
}

// The modal loop paints the window as it starts, so nothing more is needed after the sound.
void TF_MensagemPadrao::FormShow() {
    if (DisparaSomErro) PlayerErro->play();
}

void MostraMensagemPadrao(const std::string& texto, int tamanhoFonte, bool som) {
    if (!QCoreApplication::instance())
        throw ui::Error("the message window needs the application's UI thread");
    // Capturing by reference relies on this call blocking until the window is closed.
    ui::runOnUiThread([&] {
        TF_MensagemPadrao form;
        // Zero or a negative size keeps the label's default font size.
        if (tamanhoFonte > 0) {
            QFont fonte = form.lblMsg->font();
            fonte.setPointSize(tamanhoFonte);
            form.lblMsg->setFont(fonte);
        }
        // Messages break lines with CR LF or a lone CR, as the operator's screen shows them.
        QString mensagem = QString::fromStdString(i18n::trim(texto));
        // CR LF goes first, or each pair would become two breaks: "A\r\nB\rC" gives three lines,
        // not four.
        mensagem.replace("\r\n", "\n").replace('\r', '\n');
        form.lblMsg->setText(mensagem);
        form.DisparaSomErro = som;
        form.btnSim->setVisible(false);
        form.btnNao->setVisible(false);
        form.btnOk->setVisible(true);
        ui::execModal(form);
    });
}
