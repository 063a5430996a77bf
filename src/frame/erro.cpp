/*
 * Turns an exception into a modal message for the operator and keeps its raw text for the
 * clipboard. Translate moves to the UI thread and picks the path by the text: accounting errors go
 * to TrataErroContabil, others straight to MostraErro, which stores the raw text, asks the
 * database for a readable one and fills Memo1. The accounting path ends in MostraErro too when one
 * of its steps fails. One dialog, F_Erro, serves successive errors, so CriaF_Erro must run before
 * anything calls through that pointer.
 */
#include "frame/erro.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <mutex>
#include <vector>

#include "platform/db/query.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"

TF_Erro* F_Erro = nullptr;

namespace {

// Held just long enough to store or copy g_relatorioContabil, never while the report itself runs.
std::mutex g_contabilMutex;
TF_Erro::TRelatorioContabil g_relatorioContabil;

void ExecutaBloco(const char* sql) {
    db::Query q("Data_Base");
    q.setSql(sql);
    q.execSql();
}

// As a memo takes a text: CR LF, CR or LF each end a line; a break at the very end adds no line.
std::vector<std::string> Linhas(const std::string& texto) {
    // "a\r\nb\n" gives "a" and "b"; "a\n\nb" gives three lines, the middle one empty; an empty
    // text gives none.
    std::vector<std::string> linhas;
    std::string atual;
    for (size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '\r' || c == '\n') {
            linhas.push_back(atual);
            atual.clear();
            // The LF of a CR LF pair is skipped here, or the pair would count as two breaks and
            // add an empty line.
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            atual += c;
        }
    }
    if (!atual.empty()) linhas.push_back(atual);
    return linhas;
}

std::string Junta(const std::vector<std::string>& linhas, const char* separador) {
    std::string texto;
    for (size_t i = 0; i < linhas.size(); ++i) {
        if (i) texto += separador;
        texto += linhas[i];
    }
    return texto;
}

}  // namespace

// Every child widget has the dialog as its parent, so Qt frees them with it. There is no title
// bar, hence the OK button, the Enter keys and the menu entry that all end in SpeedButton1Click.
TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("F_Erro");
    setWindowTitle("Mensagem");
    setFixedSize(479, 208);
    QPalette fundo = palette();
    fundo.setColor(QPalette::Window, Qt::white);
    setPalette(fundo);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, 479, 208);
    // Image1 covers the whole 479 x 208 area, so it goes to the bottom of the stack, under the
    // icon, the memo and the button.
    Image1->lower();

    Image2 = new QLabel(this);
    Image2->setObjectName("Image2");
    Image2->setGeometry(16, 16, 48, 48);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(80, 16, 383, 140);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    QPalette memo = Memo1->palette();
    memo.setColor(QPalette::Base, Qt::white);
    memo.setColor(QPalette::Text, QColor(0, 0, 128));  // navy
    Memo1->setPalette(memo);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setText("&OK");
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(383, 168, 80, 28);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Copiarinformaestcnicas1 = PopupMenu1->addAction("Copiar informações técnicas");
    Copiarinformaestcnicas1->setObjectName("Copiarinformaestcnicas1");
    connect(Copiarinformaestcnicas1, &QAction::triggered, this,
            [this] { Copiarinformaestcnicas1Click(); });
    Fechar1 = PopupMenu1->addAction("Fechar");
    Fechar1->setObjectName("Fechar1");
    // Qt treats the main Return key and the keypad's Enter as different keys, so both are listed.
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    connect(Fechar1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    addAction(Fechar1);  // Enter closes the dialog without opening the menu
    // Replaces the memo's built-in menu with a signal. Its position is relative to Memo1, while
    // popup expects screen coordinates, hence the mapping.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(Memo1->mapToGlobal(p)); });
}

void TF_Erro::showEvent(QShowEvent* event) {
    // Centred again at each show, in the screen area left free by panels. With a free area of 1920
    // x 1040 at 0,0 the centres are (959, 519) and (239, 103), which puts the corner at (720,
    // 416).
    if (QScreen* tela = screen()) move(tela->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TF_Erro::SpeedButton1Click() {
    // done ends the modal loop and hides the dialog but does not free it, so the next error can
    // use it again.
    done(int(ui::Result::Ok));
}

std::string TF_Erro::InformacoesTecnicas() const {
    std::vector<std::string> linhas{"****** Mensagem Exibida ******"};
    // The memo returns its text with LF breaks; splitting and joining turns them into CR LF for
    // the clipboard.
    linhas.push_back(Junta(Linhas(Memo1->toPlainText().toStdString()), "\r\n"));
    linhas.push_back("");
    linhas.push_back("****** Mensagem Técnica ******");
    linhas.push_back(sMensagemTecnica);
    std::string texto;
    for (const std::string& l : linhas) texto += l + "\r\n";
    return texto;
}

void TF_Erro::Copiarinformaestcnicas1Click() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(InformacoesTecnicas()));
}

void TF_Erro::InstalaRelatorioContabil(TRelatorioContabil relatorio) {
    // An empty function removes the report, since TrataErroContabil tests it before the call.
    std::lock_guard lk(g_contabilMutex);
    g_relatorioContabil = std::move(relatorio);
}

void TF_Erro::TrataErroContabil() {
    TRelatorioContabil relatorio;
    {
        // The copy is called after the lock is released: the mutex is not recursive, so a report
        // that installed another one would otherwise block itself.
        std::lock_guard lk(g_contabilMutex);
        relatorio = g_relatorioContabil;
    }
    std::string falha;
    try {
        ExecutaBloco(
            "BEGIN"
            "  KORAV_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;"
            "END;");
        // Reached only when recording succeeded; a failure of either step skips to the catch and
        // is remembered until the clean-up has run.
        if (relatorio) relatorio();
    } catch (const std::exception& e) {
        falha = e.what();
    }
    // The session's accounting state is cleared whatever happened above.
    try {
        ExecutaBloco(
            "BEGIN"
            "  KORAV_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;"
            "  DELETE KORAV_FIS.INCONSISTENCIA_CONTABILIZACAO;"
            "END;");
    } catch (const std::exception& e) {
        // The first failure wins, so a clean-up error does not hide the one that came before it.
        if (falha.empty()) falha = e.what();
    }
    // Goes to MostraErro and not Translate, so a failure text that itself holds "CTB_ONLINE"
    // cannot start the accounting path again.
    if (!falha.empty()) MostraErro(falha);
}

std::string TF_Erro::TraduzMensagem(const std::string& mensagemTecnica) {
    try {
        db::Query q("Data_Base");
        q.setSql("select korav.pkg_erro.mensagem_erro(:1) mensagem from dual");
        // Bound as a parameter, so quotes inside the error text cannot break the statement.
        q.param("1").setAsString(mensagemTecnica);
        q.open();
        return q.fieldByName("mensagem").asString();
    } catch (const std::exception&) {
        // No connection, or the database refused: the operator still sees what went wrong.
        return mensagemTecnica;
    }
}

void TF_Erro::MostraErro(const std::string& mensagemTecnica) {
    // Stored before the visibility test below, so the copy command also matches a message that
    // replaced another in an open dialog.
    sMensagemTecnica = mensagemTecnica;
    std::string mensagem = TraduzMensagem(mensagemTecnica);
    Memo1->setPlainText(QString::fromStdString(Junta(Linhas(mensagem), "\n")));
    // An error raised while the dialog is already up replaces its text; a second modal loop on
    // the same dialog would never give the first one back.
    if (isVisible()) return;
    ui::execModal(*this);
}

void TF_Erro::Translate(QObject* Sender, const std::exception& E) {
    (void)Sender;
    // The lambda below captures this local by reference, which relies on runOnUiThread returning
    // only after the lambda has run.
    std::string mensagem = E.what();
    ui::runOnUiThread([&] {
        if (mensagem.find("CTB_ONLINE") != std::string::npos)
            TrataErroContabil();
        else
            MostraErro(mensagem);
    });
}

void CriaF_Erro() {
    ui::runOnUiThread([] {
        // A second call keeps the existing dialog.
        if (!F_Erro) F_Erro = new TF_Erro();
    });
}

void LiberaF_Erro() {
    ui::runOnUiThread([] {
        TF_Erro* f = F_Erro;
        // The exception handler set by DBSync tests this global, so it must be null before the
        // object goes. A repeated call deletes null, which does nothing.
        F_Erro = nullptr;
        delete f;
    });
}
