#pragma once
// The library's error dialog: every exception that escapes a window event comes to Translate,
// which asks the ERP database for the operator's message, shows it, and keeps the exception's own
// text for support ("Copiar informações técnicas").
#include <QDialog>
#include <exception>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

class TF_Erro : public QDialog {
    Q_OBJECT

  public:
    explicit TF_Erro(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Image2;
    QPlainTextEdit* Memo1;
    QToolButton* SpeedButton1;
    QMenu* PopupMenu1;
    QAction* Copiarinformaestcnicas1;
    QAction* Fechar1;
    std::string sMensagemTecnica;  // the exception's own message of the last error shown

    // Shows the error (on the UI thread, waiting there when called from another thread). An error
    // of the on-line accounting (its message holds "CTB_ONLINE") shows no dialog: the ERP records
    // the session's inconsistencies, the accounting report shows them, and the ERP clears them.
    void Translate(QObject* Sender, const std::exception& E);

    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();
    // What the copy puts on the clipboard: both texts under their headers, lines ended by CR LF.
    std::string InformacoesTecnicas() const;

    // The accounting report's window: created, filled, shown when it has rows and released. The
    // reports install it; without one the inconsistencies are recorded and cleared unseen.
    using TRelatorioContabil = std::function<void()>;
    static void InstalaRelatorioContabil(TRelatorioContabil relatorio);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The accounting branch: record, show, and clear in every case; a failure of any step is then
    // shown as an ordinary error.
    void TrataErroContabil();
    // The database's message for a technical message; the technical message itself when the
    // database cannot be asked.
    std::string TraduzMensagem(const std::string& mensagemTecnica);
    void MostraErro(const std::string& mensagemTecnica);
};

extern TF_Erro* F_Erro;

// The dialog lives from load to LibExit; both run on the UI thread and need the application.
void CriaF_Erro();
void LiberaF_Erro();  // clears F_Erro first, then frees the dialog
