#pragma once
// The station's reading thread: one per started station. Created with the window's progress
// text, it opens the line's channel, then runs one cycle per box until it is told to stop: take
// the box's reading string, check it, look up its order, book it or reject it, answer the
// conveyor and refresh the window.
#include <QLineEdit>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "labels/estado_impressora.h"
#include "peripherals/balanca.h"
#include "peripherals/parametrizacao.h"
#include "platform/db/query.h"
#include "platform/db/value.h"
#include "platform/ui/mailbox.h"
#include "station/opc_canal.h"

class TF_ProducaoAutomatizada;

class TThreadLeitura : public std::enable_shared_from_this<TThreadLeitura> {
  public:
    // Creation steps: reads the chosen line of its window, copies its statements and opens the
    // channel. Raises when the line's imprime_etiqueta_erro is NULL. The thread knows no other
    // window, and the window outlives it.
    explicit TThreadLeitura(TF_ProducaoAutomatizada* janela);
    ~TThreadLeitura();
    // Runs the product lookup of the window's line once on the product of its most urgent open
    // order, on a thread object of its own that opens no channel and is thrown away: a new
    // database session's first statements (plans, catalogs) are paid before the line's channel
    // opens, not by its first box. A failure only goes to the log; a lost connection to the
    // database fails the start.
    static void AqueceConsultas(TF_ProducaoAutomatizada* janela);
    TThreadLeitura(const TThreadLeitura&) = delete;
    TThreadLeitura& operator=(const TThreadLeitura&) = delete;

    // Starts the cycle on its own thread (once). The thread keeps itself alive until it has
    // ended and queued the window's ExecutarDepoisThread.
    void Start();
    bool Started() const { return started_; }
    // Tells the thread to stop: every wait of the cycle ends at once.
    void Terminate();
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }
    // The Asuan line's OPC server refused the connection at creation: the station is not started.
    bool ConexaoRecusada() const { return conexaoRecusada_; }

    // The Asuan line's OPC set-up at creation: library, item names, connection, items; each
    // failure leaves its code (and, where the station records it, an error row).
    void ConfiguraOPC();
    // Opens the line's devices or conveyor socket (on the UI thread, at creation).
    void VerificarPerifericos();
    void CriaListaBalanca();
    void SetarConfiguracaoLeitor();
    void SetarConfiguracaoBalancaGenerica();
    void SetarConfiguracaoBalanca();

    // --- Per box -----------------------------------------------------------------------
    void ZeraVariaveisThread();

    // --- The conveyor link ----------------------------------------------------------------
    std::string LeituraCaixa();
    std::string LeituraAplipack();
    std::string TomaMensagem(ui::MessageQueue& fila);
    bool AbreLinhaDaCaixa();
    void DesconectarThread();
    // A restart follows this thread's end: the supplier's connection stays up meanwhile.
    void MantemEsteira() { manterEsteira_ = true; }
    void Aguardando();   // queued to the UI thread: the station is free
    void Sincronizar();  // queued to the UI thread: a box was taken
    // Sends a reply to the Torfresma system (through the UI thread, in order).
    void RespondeTorfresma(const std::string& resposta);

    // --- Weighing (station reader and scale) -------------------------------------------------
    // The weighing window: samples the scale for vLimite ms and appends the weight in grams and
    // "g" to the reading, or sets ERROR_0002. Then empties the reader's and the scale's buffers.
    std::string Pesagem(std::string leitura);
    std::string LeituraGenerica(const std::string& leitura);

    // --- Order lookup --------------------------------------------------------------------
    void CriaConsultasThread();
    void LiberaComponentesThread();
    void BuscaOrdemProducao(const std::string& codigo);
    void BuscaProduto(const std::string& codigo);
    void DefineDatasProducao();
    void CalculaTara();
    void VerificaQuantidadeProduzida();
    // The production day: the server's date, or the day before when the server's time is
    // earlier than the company's hora_inicio_dia (reopens the window's Q_Parametros). A start
    // of the day that is not a time of day ("25:00") counts as none, with a monitor line.
    // Decided once a box: the first call of a cycle reads the parameters and the server's clock.
    double DiaProducao();
    // The server's date and time for the box in hand (DataServidor), read once a box: the
    // production day, the slaughter date it stands in for and the label's date are one reading.
    double HoraServidorCaixa();

    // --- Export lot separation (step 17) ---------------------------------------------------
    // For a box whose order item's destination separates lots: chooses or opens its lot, stamps
    // its pre-label with the lot, position and sample marks, and may set ERROR_0018, 0020, 0021
    // or 0022. Does nothing once the box has an error.
    void ProcessaLoteSeparacao();

    // --- Booking and errors -----------------------------------------------------------------
    void GravaLoteEntrada();  // step 18: lot entry, item check, production row
    void ImprimeEtiquetaCaixa(int quantidade, const std::string& numeroCaixa);
    double BuscaLayoutEtiqueta();
    // What the printer told after a label: the window's printer line and log (etiquetaDeCaixa: a
    // box label, counted when it was lost), and once a run that it cannot tell its state.
    void InformaImpressora(const TEstadoImpressora& estado, bool etiquetaDeCaixa);
    void GravaProducaoErro();    // step 21: the error row of the box
    void GravaFalhaImpressao();  // ERROR_9992's row after the box's own row
    void GravaExcecao();         // the exception row when a step fails
    // Writes the exception rows a thread of this window could not write; raises (keeping them)
    // when the database still refuses.
    void GravaExcecoesPendentes();
    void InsereLinhaErro(double id, const db::Value& linha, const db::Value& preEtiqueta);
    // The values of an error row but its id, set on Q_InsereProducao_Automatica, its texts whole.
    void PreparaLinhaErro(const db::Value& linha, const db::Value& preEtiqueta);
    // Writes the row set on Q_InsereProducao_Automatica under id, its texts cut to their columns'
    // sizes (the cut asks the database, so a row kept for later keeps them whole).
    void GravaLinhaErro(double id);
    std::string TextoProducao(const std::string& texto, const char* coluna);
    std::string GerarNumeroCaixa(double idLinha);
    double NovoIdProducaoAutomatica();

    // --- Fields ---------------------------------------------------------------------------
    QLineEdit* FEdit;
    // Statement copies (same text and database as the window's templates).
    db::Query Q_DetalhesProduto, Q_OrdemProducao, Q_Prioridade_OP, Q_OrdemProducaoDefault,
        Q_InsereLoteEntrada, Q_Tara, Q_Aux, Q_InsereProducao_Automatica, Q_Layout_Ordem, Q_Layout,
        Q_Balanca, Q_ListaBalanca, Q_LinhaProducao, Q_ValidarEtiqueta, Q_DestinoOP, Q_LoteSeparacao,
        Q_PreEtiquetaQtdAmostra, Q_PreEtiqueta, Q_BuscaOPAtiva, Q_InsereLoteSeparacao,
        Q_AlteraPreEtiqueta;
    // The destination whose piece control applies to the box (the lookup's own statement).
    db::Query Q_DestinoControlePeca;

    // Reading
    std::string FRetorno, FStringAnterior, FCodigoProduto, FSequencialProduto, FNumeroCaixa,
        FTemperatura, FTipoLinha, FPecas, FPeso, FPesoUN;
    // Outcome
    std::string vERRO;
    // Line and channel
    std::string vEsteira;
    std::string vEstacao;  // the workstation name the window showed at creation
    int32_t vLinhaProducao = 0;
    int32_t vImprimiEtiquetaErro = 0;
    int32_t vLimite = 0;
    double vEmpresa = 0;  // company of the box's pre-label
    std::atomic<bool> pesagemAtiva{false};
    // Production data
    double Peso_Gravar = 0, p_tara = 0, peso_minimo = 0, peso_maximo = 0, peca_minima = 0,
           peca_maxima = 0, pesopadraoMinimo = 0, pesopadraoMaximo = 0, vPesoPadraoReal = 0;
    bool utilizaControlePC = false;
    db::Value data_producao = db::Value::null(), data_impressa = db::Value::null(),
              data_Validade = db::Value::null(), data_abate = db::Value::null();
    double p_data = 0;
    std::string Operacao, v_origem, Origem, numero_op;
    double vIdLoteEntrada = 0, vIdProcesso = 0, vIdItemTabelaPCP = 0, vIdTabelaPcP = 0;
    db::Value codigo_almoxarifado = db::Value::null();
    double generica = 0;
    double idioma = 0, idioma_padrao = 0;
    double tipo_movimento = 0;
    db::Value parametro_lote = db::Value::null();
    std::string operacao_lote, numero_lote, sexo;
    std::string v_especieMovimento, v_especieReprocessamento, v_especieReclassificacao;
    bool producao = false, reprocessa = false, reimpressao = false, reclassifica = false;
    db::Value id_lote_anterior = db::Value::null();
    bool layout_padrao = true;
    db::Value utiliza_rendimento;  // Empty until read
    // Tare components (kg)
    double vUtilizaEmbalagemPlastica = 0, peso_embalagem_externa = 0, tara_embalagem = 0,
           peso_embalagem_agregado = 0, taraAgregada = 0, p_pesoCarretilha = 0, p_pesoGancheira = 0;
    double qtdPcTaraAnterior = 0;  // Q_Tara's piece count kept from the previous box
    // The Asuan line's PLC items
    CanalOPC vCanalOPC;
    // Weighing
    TParametrizacaoPeriferico parametroPeriferico;
    TBalanca objBalanca;
    bool parametrizado = false;
    // The station's scale ports in INDICE order: "S" a serial port, "I" a TCP socket.
    std::vector<std::string> FListaDeBalanca;
    bool vHabilitado_UE = false;

  private:
    struct SemCanal {};
    TThreadLeitura(TF_ProducaoAutomatizada* janela, SemCanal);
    void Execute();
    void Ciclo();
    // Step 8: the pre-label's box already has its lot entry.
    bool CaixaUtilizada(double idPreEtiqueta);
    // Step 9: the pre-label and its line's company in q.
    void AbrePreEtiqueta(db::Query& q, double idPreEtiqueta);
    // Step 9's line of the box (vLinhaProducao) in Q_LinhaProducao.
    void AbreLinhaProducao();
    // Step 12: the operation and origin of the box's line, and its warehouse.
    void DefineOrigem();
    void ConsultaProdutoDaLinha();
    double CalculaDiaProducao();
    void Log(const std::string& mensagem);
    // Posts fn to the UI thread; it runs only while this thread object and its window exist.
    void NaJanela(std::function<void(TF_ProducaoAutomatizada&, TThreadLeitura&)> fn);
    TF_ProducaoAutomatizada* janela_;
    std::atomic<bool> started_{false}, terminated_{false}, finished_{false};
    bool conexaoRecusada_ = false;
    double idFalhaImpressao_ = 0;         // the box's label failure row, once written
    bool avisouSemStatus_ = false;        // the log said the printer cannot tell its state
    bool dtrEmFalha_ = false;             // the DTR poll failed last time: one row per episode
    bool dadosEmFalha_ = false;           // so did a data item's read
    bool entradaGravada_ = false;         // the box's lot entry went in
    std::string inicioDiaAvisado_;        // the unusable hora_inicio_dia last logged
    bool ensaio_ = false;                 // the start's lookup: no box, so nothing of it is logged
    std::optional<double> horaServidorCaixa_, diaProducaoCaixa_;  // the box's, until the next
    // The end keeps the conveyor link (the Torfresma server, the Aplipack client) for a restart.
    std::atomic<bool> manterEsteira_{false};
    std::shared_ptr<TThreadLeitura> self_;
    QPointer<TF_ProducaoAutomatizada> janelaViva_;
    std::thread worker_;
};
