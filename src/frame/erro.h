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
    // of the on-line accounting goes to the accounting report instead, once that is installed.
    void Translate(QObject* Sender, const std::exception& E);

    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();
    // What the copy puts on the clipboard: both texts under their headers, lines ended by CR LF.
    std::string InformacoesTecnicas() const;

    // Errors whose message holds "CTB_ONLINE" are handed to this instead of the dialog; the
    // accounting-inconsistency report installs it. Empty (the default): they show here.
    using TTratamentoContabil = std::function<void(const std::string& mensagem)>;
    static void InstalaTratamentoContabil(TTratamentoContabil tratamento);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The accounting branch; false when no report is installed to take the error.
    bool TrataErroContabil(const std::string& mensagem);
    // The database's message for a technical message; the technical message itself when the
    // database cannot be asked.
    std::string TraduzMensagem(const std::string& mensagemTecnica);
    void MostraErro(const std::string& mensagemTecnica);
};

extern TF_Erro* F_Erro;

// The dialog lives from load to LibExit; both run on the UI thread and need the application.
void CriaF_Erro();
void LiberaF_Erro();  // clears F_Erro first, then frees the dialog
