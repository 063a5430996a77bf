#pragma once
// The label request (TEtiqueta) and the label worker (TGeraEtiquetaTesteira): one short thread
// per label run that settles each label's box number, prints the layout and pauses after each
// printed label. Runs that print to a port take the process-wide label lock, so their labels
// never interleave on a printer.
//
// How a requester uses it (the reading thread, the error label routine):
//
//     TEtiqueta etq;                  // fill what the request needs
//     std::shared_ptr<TProcessoEtiqueta> job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
//     job->Aguardar();                // returns when the run has ended
//
// The requester owns the completion state (TProcessoEtiqueta); the worker frees itself when its
// run ends and is never reached by the requester. Operator messages of the run are shown on the
// UI thread and the worker waits for the operator, so Aguardar() blocks until then too. Aguardar()
// on the UI thread keeps serving the queued UI calls (the worker's messages among them).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "labels/estado_impressora.h"
#include "platform/db/value.h"

class QProgressBar;
class QStatusBar;
class QWidget;
namespace db {
class Query;
}

// The label request. The references belong to the requester and are carried, never used here.
struct TEtiqueta {
    QProgressBar* BarraProgressao = nullptr;
    QStatusBar* BarraStatus = nullptr;
    db::Query* Q_Rastreabilidade = nullptr;
    db::Query* Q_Resumo = nullptr;
    db::Query* Q_BuscaPallet = nullptr;
    db::Query* Q_SaldoProducao = nullptr;
    int32_t iteracaoEtiquetas = 0;  // 1-based number of the label being printed
    bool geraLoteEntrada = false;
    bool validaTesteira = false;
    bool validaPcPrdRastreabilidade = false;
    bool atualizaPrateleira = false;
    // false: the run holds the label lock and a field-based label goes to the printer port;
    // true: no lock and a field-based label goes to the spooler.
    bool usaSpoolImpressora = false;
    bool imprimeTesteira = false;
    bool utilizaRendimento = false;
    bool OrdemProducaoGenerica = false;
    int32_t qtdEtiquetas = 0;  // zero or less prints one
    bool validaQtdMinima = false;
    int32_t qtdPcMinima = 0;
    bool validaQtdMaxima = false;
    int32_t qtdPcMaxima = 0;
    bool validaPesoMinimoMaximo = false;
    double pesoMinimo = 0;
    double pesoMaximo = 0;
    std::string origemProcessoLinha;
    std::string operacaoProcessoTela;
    double sequencialProduto = 0;
    std::string codigoProduto;
    std::string unidadeMedidaProduto;
    std::string portaImpressora;
    int32_t qtdPC = 0;
    bool validaTara = false;
    double tara = 0;
    double taraEmbalagem = 0;
    double taraCaixa = 0;
    bool validaPeso = false;
    double pesoLiquido = 0;
    double pesoBruto = 0;
    double dataProducao = 0;  // day counts, time of day as the fraction
    double dataImpressa = 0;
    double dataValidade = 0;
    db::Value dataAbate;
    db::Value dataCongelamento;
    db::Value sexo;
    int32_t producao = 0;
    int32_t reimpressao = 0;
    int32_t reprocessamento = 0;  // 1: the box reprocesses an earlier lot entry
    int32_t reclassificacao = 0;
    double tipoMovimento = 0;
    std::string especieMovimento;
    std::string numeroCaixa;  // "ISENTO" (any case) is never replaced
    std::string codigoSif;
    double numeroLote = 0;
    double idParametroLote = 0;
    db::Value idLocalProducao;
    db::Value tipoEmbalagem;
    db::Value idOrdemVenda;
    db::Value idTabelaPcp;
    db::Value idItemTabelaPcp;
    db::Value idLoteAnteriorRep;
    std::string cracha;
    db::Value idCarcacaPesagem;
    db::Value idLoteEntrada;
    int32_t banda = 0;
    double idLinhaProducao = 0;
    db::Value codigoEmpresa;
    db::Value idIdioma;
    double idLayoutImpressao = 0;
    double idLayoutImpressaoSecundaria = 0;
    bool imprimeCodigoFabricaCodBar = false;
    std::string codigoFabricaCodBar;
    std::string sqlFixaImpressao;
    db::Value codigoCliente;
    db::Value codigoProdutoSimilar;
    db::Value sequencialProdutoSimilar;
    db::Value idPallet;
    db::Value idGancheira;
    int16_t atualizaLoteAbate = 0;
    std::string nomeTerminal;
    double pesoPadraoReal = 0;
    bool utilizaProcessoProducao = false;
    double idProcesso = 0;
    std::string agruparProcesso;
    QWidget* pnlConfirmaPesagem = nullptr;
    std::string rastreabilidade;
    std::string dataBaseName;  // empty means data_base
};

// A run or a label given up on purpose, after its message was shown; its text is the runtime's
// standard one, which the layout error message quotes.
class EAbortEtiqueta : public std::runtime_error {
  public:
    EAbortEtiqueta();
};

// The label lock's class: a plain critical section, one instance per process.
class TFixCriticalSection {
  public:
    void Acquire() { secao_.lock(); }
    void Release() { secao_.unlock(); }
    bool TryAcquire() { return secao_.try_lock(); }

  private:
    std::mutex secao_;
};

// The label lock, created with the library.
TFixCriticalSection& SecaoCriticaEtiqueta();

// The completion state of one label run, shared by the requester and the worker; it stays
// valid after the worker has freed itself.
class TProcessoEtiqueta {
  public:
    // The run has ended (also after an error).
    std::atomic<bool> FprocessoTerminado{false};

    // Waits until the run has ended; on the UI thread it serves queued UI calls meanwhile.
    void Aguardar();
    // The same with a limit; false when the limit passed first.
    bool Aguardar(std::chrono::milliseconds limite);
    // Asks the run to stop before its next label (it also cuts the confirmation pause short).
    void Terminate();
    bool Terminated() const { return terminar_; }

    // The run's outcome, written by the worker before it ends, read by the requester after
    // Aguardar(): every label printed, and what the printer told (the first trouble of the run,
    // else the last label's state).
    bool etiquetaImpressa = false;
    TEstadoImpressora impressora;

    // Worker side: marks the end and wakes every waiter.
    void Concluir();
    // Worker side: the confirmation pause, ended early by Terminate().
    void Pausar(std::chrono::milliseconds duracao);

  private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::atomic<bool> terminar_{false};
};

class TGeraEtiquetaTesteira {
  public:
    // Starts a label run of a copy of etq on its own thread and returns its completion state.
    // etqInterna is carried and selects nothing. Raises std::system_error when no thread can be
    // started.
    static std::shared_ptr<TProcessoEtiqueta> CriarEtq(const TEtiqueta& etq, bool etqInterna);

    // A worker that is not started (CriarEtq starts one); its operations may then be called on
    // any thread, the UI thread included.
    TGeraEtiquetaTesteira(const TEtiqueta& etq, bool etqInterna);

    // The run: every label of the request, under the label lock unless usaSpoolImpressora.
    void Execute();
    // Shows mensagemSincronizada (tamanhoFonteMsg, disparaSomErro) in the standard message
    // window on the UI thread and waits for the operator. Without an application the text goes
    // to the warning log.
    void ExibirMensagem();
    // A new box number for the request's line; empty when making it failed.
    std::string GerarNumeroCaixa();
    // Undoes the reprocessing mark of a label that did not print.
    void CancelarEtiqueta();
    // Prints one label of the primary (false) or secondary (true) layout; true when printed.
    // Raises when the layout does not exist (the run ends).
    bool ImprimirEtiqueta(bool secundaria);
    // Sends a label file to a printer port; true when it FAILED (the disparaSomErro flag).
    bool ImprimirArquivoPorta(const std::string& arquivo, const std::string& porta);
    // Spools a label file on a printer ("" = the current printer); 0 when scheduled, else the
    // system's error code.
    int ImprimirArquivoSpool(const std::string& arquivo, const std::string& impressora);
    bool Terminated() const { return processo->Terminated(); }

    bool etiquetaImpressa = false;  // result of the last print step
    bool Impressaodll = false;      // the field-based label is built in memory and sent directly
    std::string mensagemSincronizada;
    int32_t tamanhoFonteMsg = 0;
    bool disparaSomErro = false;  // error sound of the message; failure flag of the port output
    TEtiqueta etiqueta;
    std::string dataBaseNameThread;
    bool FprocessoTerminado = false;
    const std::shared_ptr<TProcessoEtiqueta> processo;

    // The confirmation pause after a printed label: print/label_pause_ms, 800 ms unless set.
    static std::chrono::milliseconds PausaConfirmacao();
    // Tests and benchmarks: replaces the pause (empty: the real one). Called with its duration.
    using Pausa = std::function<void(std::chrono::milliseconds)>;
    static void DefinirPausa(Pausa pausa);
    // Workers whose thread has not finished yet; LibExit waits for them before it frees anything.
    static int EmExecucao();
    static bool AguardarTodos(std::chrono::milliseconds limite);

  private:
    void Mensagem(const std::string& texto, int tamanhoFonte, bool som);
    // A printer's trouble for the operator: the message window, or only the log when the
    // labels are paced by the printer.
    void AvisoImpressora(const std::string& texto);
    bool ImprimirEtiquetaZpl(double idLayout, const std::string& sqlLayout);
    bool ImprimirEtiquetaCampos(double idLayout, const db::Value& idLayoutExp,
                                const std::string& descricao, const db::Value& ativo,
                                const std::string& sqlLayout);
    db::Value ValorParametro(const std::string& nome, bool zpl);

    bool etqInterna_;
};
