#pragma once
// The automated production station window: the operator picks a line and a date and starts or
// stops the station; while it runs, a reading thread handles one box after another and the
// window shows the progress text and the day's rows coloured by error code. The window owns the
// device components, their receive mailboxes and the statements the reading thread copies.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "labels/estado_impressora.h"
#include "platform/db/query.h"
#include "platform/net/reconnector.h"
#include "platform/net/server.h"
#include "platform/serial/data_packet.h"
#include "platform/serial/port.h"
#include "platform/ui/mailbox.h"
#include "station/trava_linha.h"

class TThreadLeitura;
class EstadoEstacao;

enum class TProcesso { Iniciar, Parar };

class TF_ProducaoAutomatizada : public QDialog {
    Q_OBJECT
  public:
    explicit TF_ProducaoAutomatizada(QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // --- State read and written by the reading thread ------------------------------------
    std::atomic<bool> vErroThread{false};
    std::atomic<bool> vReiniciaThread{false};
    int codControleConexao = 0;

    // Receive buffers filled by the device events (UI thread) and taken by the reading thread.
    ui::Signal sinal;  // shared by every mailbox below and the reading thread's stop
    ui::Mailbox vRetornoComPortLeitor{sinal};
    ui::Mailbox vRetornoComPortBalanca{sinal};
    ui::Mailbox vRetornossClientBalanca{sinal};
    ui::Mailbox vRetornoBalancaIP{sinal};
    // The suppliers' messages wait in arrival order and each is taken once: a supplier sends no
    // second copy, so a message that arrives while the station handles a box must not be lost.
    static constexpr size_t kMensagensEsteira = 1000;
    ui::MessageQueue vRetornossClientAutomatizacao{sinal, kMensagensEsteira};
    ui::MessageQueue vRetornossServerAutomatizacao{sinal, kMensagensEsteira};
    std::string vControleValor;  // only the reading thread touches it

    // --- Statements (all on "Data_Base") --------------------------------------------------
    db::Query Q_Empresa, MainTable, Q_Processo, Q_Parametros, Q_ParametrosProducao,
        Q_ValidaTodasLinhasAplipack, Q_ListError;
    // Templates the reading thread copies (text and database name).
    db::Query Q_DetalhesProduto, Q_Tara, Q_Aux, Q_ParametrosPLC, Q_InsereLoteEntrada,
        Q_InsereProducao_Automatica, Q_Prioridade_OP, Q_OrdemProducaoDefault, Q_OrdemProducao,
        Q_Layout_Ordem, Q_Layout, Q_Balanca, Q_ListaBalanca, Q_LinhaProducao, Q_ValidarEtiqueta,
        Q_DestinoOP, Q_LoteSeparacao, Q_PreEtiqueta, Q_BuscaOPAtiva, Q_InsereLoteSeparacao,
        Q_AlteraPreEtiqueta, Q_PreEtiquetaQtdAmostra;

    // --- Controls -------------------------------------------------------------------------
    QComboBox* DBLookupComboBox1;
    QDateEdit* cxDateEdit1;
    QLineEdit* edtestacao;
    QLineEdit* edtprogresso;
    QFrame* pnInicio;
    QPushButton* btnInicio;
    QToolButton* btnatualizar;
    QToolButton* btnTabelaErros;
    QTableWidget* cxGrid1DBTableView1;
    QFrame* pnLegenda;
    QFrame* pnERROR_9999;
    QFrame* pnERROR_0005;
    QCheckBox* cbMonitorar;
    QPlainTextEdit* mmMonitorar;
    QCheckBox* cbReiniciaThread;
    // Why the station stays stopped after its failures, or gets no boxes from its line's port
    // (hidden otherwise).
    QLabel* lblAviso;
    // The label printer's trouble, under the progress text: red while the printer cannot print,
    // empty once it prints again.
    QLabel* lblImpressora;
    QTimer* TimerThread;

    // --- Devices (owned by the window, used by the reading thread's channel) ---------------
    serial::Port* ComPortLeitor;
    serial::DataPacket* DataPacketLeitor;
    serial::Port* ComPortBalanca;
    serial::DataPacket* DataPacketBalanca;
    net::Server* ssServerAutomatizacao;
    QTcpSocket* ssClientAutomatizacao;
    QTcpSocket* ssClientBalanca;
    // Connects the Aplipack client again after the supplier's server drops, while the station runs.
    net::Reconnector* reconexaoAplipack;
    // The same for a scale reached over TCP, so a scale that drops and comes back weighs again.
    net::Reconnector* reconexaoBalanca;
    // Drops of the scale's connection: a weighing that sees one takes nothing sent before it.
    std::atomic<unsigned> quedasBalanca{0};

    // --- Operations other parts call -------------------------------------------------------
    void AlternaProcesso(TProcesso processo);
    // Appends a log line when monitoring is on; from any thread (lines keep their order).
    void Monitoragem(const std::string& mensagem);
    void btnatualizarClick();
    // The reading thread's refresh request (any thread): requests close together share one
    // refresh, so a burst of boxes does not re-read and repaint the grid for each of them.
    void ExecutaBotaoAtualizar();
    // Empties the monitor log, in order with the lines logged before and after (any thread).
    void LimpaMonitoragem();
    // Start or stop, as the button, F10 or the host press it; refused (false) while a start or a
    // stop is in progress.
    bool btnInicioClick();
    // The reading thread's end handler (UI thread); only the window's current thread counts.
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura>& encerrada);
    void AtualizaBotaoInicio();
    // The library's number format becomes decimal "." and thousands "," for every thread.
    static void setarDecimalSeparator();
    // The error label of a rejected box (run by the reading thread); true when the job ended.
    // linha is the reading thread's line statement, whose error layout the label takes.
    bool ImpressaoErro(int quantidade, const std::string& numeroCaixa, double idioma,
                       const db::Query* linha = nullptr);
    // PORTA_IMPRESSORA_1 of this workstation's peripheral parameters for the company of a box's
    // line (the reading thread's line statement): a user's lines of two companies print each
    // box on its own company's printer. Without a line, or for a company with no parameters for
    // this workstation, the window's own (Q_ParametrosProducao). Read once per start.
    std::string PortaImpressoraDaLinha(const db::Query* linha);

    // What the printer told after a label of this station (any thread): its trouble goes to the
    // printer line, and the monitor log gets a line when an episode begins and when it ends.
    // etiquetaDeCaixa counts the box labels lost meanwhile.
    void InformaImpressora(const TEstadoImpressora& estado, bool etiquetaDeCaixa);
    // The box label of the grid's chosen row printed again (its context menu entry "Reimprimir
    // etiqueta" and F8): same content and box number, no new booking; the operator is told the
    // outcome, and the monitor log names the box and the user. A row that is no booked box
    // prints nothing.
    void ReimprimeEtiqueta();
    // The same for a box number (UI thread); the outcome's text.
    std::string ReimprimeCaixa(const std::string& numeroCaixa);

    // The printer's trouble now, empty when none (any thread).
    std::string ProblemaImpressora() const;

    // The running reading thread, or none.
    std::shared_ptr<TThreadLeitura> thread() const { return thread_; }
    // Blocks (serving UI calls, never user input) until the reading thread, if any, has ended.
    void AguardaFimThread();
    // A start or a stop is under way.
    bool EmTransicao() const { return emTransicao_; }

    // The hidden restart option, readable from the reading thread.
    bool OpcaoReiniciaThread() const { return opcaoReinicia_; }
    // Reading threads of this window whose cycle runs: never more than one.
    void LeituraIniciada();
    void LeituraTerminada();
    int LeiturasVivas() const { return leiturasVivas_; }
    int PicoLeiturasVivas() const { return picoLeiturasVivas_; }

    // Exception rows (their values but the id) that the database could not take when a reading
    // thread ended on a box whose lot entry had gone in; the next thread writes them when it
    // starts and before it books a box, so that entry is named and the box cannot be booked a
    // second time. Each is kept in the local file of waiting rows too (excecoes_pendentes.h)
    // until it is written, and the window reads that file back when it is shown.
    void GuardaExcecaoPendente(std::vector<db::Param> linha);
    std::vector<std::vector<db::Param>> ExcecoesPendentes();
    // The waiting row of this lot entry was written (or found already named): it goes.
    void ExcecaoPendenteResolvida(double entrada);

    static std::string AparaPacote(const QByteArray& pacote);
    // The same, byte for byte: the scale's readings are decoded by position, one byte each.
    static std::string AparaBytes(const std::string& pacote);

    // Cell colour of a grid row by its message: light red, light yellow, or none (white).
    static QColor CorDaMensagem(const std::string& mensagem);

  signals:
    // Every monitor log line, as appended ("dd/mm/yyyy hh:mm:ss:zzz: message").
    void linhaMonitorada(const QString& linha);

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void FormShow();
    // Reads the local file of waiting exception rows into the window's, naming every line lost.
    void CarregaExcecoesPendentes();
    void Q_EmpresaAfterScroll();
    void btnTabelaErrosClick();
    void TimerThreadTimer();
    // Creates the reading thread and starts the station; a failure leaves the window ready.
    void Inicia();
    // Marks a start or a stop in progress for its scope; a close asked meanwhile runs after it.
    class Transicao {
      public:
        explicit Transicao(TF_ProducaoAutomatizada& w);
        ~Transicao();

      private:
        TF_ProducaoAutomatizada& w_;
    };
    void preencheGrade();
    // The first cell of the grid's picked row, or none.
    const QTableWidgetItem* LinhaEscolhida() const;
    void AjustaColunas();
    void AbreListaLinhas();
    void DBLookupComboBox1Change(int indice);
    void edtprogressoChange();
    // Title bar: system menu and maximise while stopped, maximise only while running.
    void AjustaBarraTitulo(bool podeFechar);
    std::shared_ptr<TThreadLeitura> thread_;
    bool mostrado_ = false;
    bool emTransicao_ = false;
    bool fecharPendente_ = false;
    // Automatic restart after a failure: the pending restart and the recent failures' times.
    bool reinicioPendente_ = false;
    // The stop under way is a restart's: the supplier's connection is kept.
    bool manterEsteira_ = false;
    // The line this window runs, held from its start until the station stops for good.
    TravaLinha travaLinha_;
    std::vector<qint64> falhasRecentes_;
    // contaFalha: a failure of the process counts towards the suspension; a start that could not
    // reach the database does not (a server away for a while is waited for, try after try).
    void AgendaReinicio(bool contaFalha = true);
    void FalhaAoReiniciar(const std::exception& e);
    // The station's state row for the chosen line (running, stopped, failing, ...).
    void RegistraEstado(int estado);
    EstadoEstacao* estado_ = nullptr;
    bool fechando_ = false;
    std::string estacao_;  // the workstation name shown, for the error label
    std::atomic<bool> opcaoReinicia_{false};
    std::atomic<int> leiturasVivas_{0}, picoLeiturasVivas_{0};
    std::mutex portasMutex_;
    std::map<double, std::string> portasPorEmpresa_;  // PortaImpressoraDaLinha, since the start
    std::mutex excecoesMutex_;
    std::vector<std::vector<db::Param>> excecoesPendentes_;
    mutable std::mutex impressoraMutex_;
    std::string problemaImpressora_;
    int caixasSemEtiqueta_ = 0;
    std::atomic<bool> monitorar_{false};
    // Log lines waiting for the UI thread, flushed together; an empty optional clears the log.
    std::mutex logMutex_;
    std::vector<std::optional<QString>> logPendente_;
    QTimer* atualizacao_ = nullptr;
    std::atomic<bool> atualizacaoPedida_{false};
    void EnfileiraMonitoragem(std::optional<QString> linha);
    void DescarregaMonitoragem();  // cbMonitorar, readable from the reading thread
};

// The station window opened last; set while a window exists. The reading thread never uses it: it
// knows its own window.
extern TF_ProducaoAutomatizada* F_ProducaoAutomatizada;
