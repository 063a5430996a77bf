/*
 * Runs label jobs on worker threads and reports back to whoever asked for them. CriarEtq starts a
 * detached worker that owns itself and returns the TProcessoEtiqueta both sides share, on which
 * the requester waits or asks for an end. Execute takes the labels one by one through number,
 * print, printer state and pause, and stores the result before Concluir releases the waiters. A
 * process-wide count lets AguardarTodos wait, up to a limit, until the workers are freed. Waits on
 * the UI thread keep serving calls, because a worker may need that thread to show a message.
 */
#include "labels/gera_etiqueta_producao.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#include "frame/mensagempadrao.h"
#include "labels/etiqueta_zpl.h"
#include "labels/mensagens_etiqueta.h"
#include "labels/numero_caixa.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/i18n/text.h"
#include "platform/print/print.h"
#include "platform/settings/settings.h"
#include "platform/ui/calls.h"

namespace msg = mensagens_etiqueta;

namespace {

// Guards pausaDefinida, which DefinirPausa may replace while a worker copies it.
std::mutex& pausaMutex() {
    static std::mutex m;
    return m;
}
TGeraEtiquetaTesteira::Pausa& pausaDefinida() {
    static TGeraEtiquetaTesteira::Pausa p;
    return p;
}

// Workers whose thread still runs.
struct Trabalhos {
    std::mutex mutex;
    std::condition_variable cond;
    int ativos = 0;
};
// Never destroyed: a worker thread may still be leaving while the process exits.
Trabalhos& trabalhos() {
    static Trabalhos* t = new Trabalhos;
    return *t;
}

}  // namespace

EAbortEtiqueta::EAbortEtiqueta() : std::runtime_error(msg::kOperacaoAbortada) {}

TFixCriticalSection& SecaoCriticaEtiqueta() {
    static TFixCriticalSection secao;
    return secao;
}

// ---------------------------------------------------------------------------------------------
// TProcessoEtiqueta

void TProcessoEtiqueta::Aguardar() {
    // The UI thread must not simply block: a worker showing a message needs it to serve the call,
    // and each would wait for the other.
    if (ui::isUiThread()) {
        ui::waitServingCalls([this] { return FprocessoTerminado.load(); });
        return;
    }
    std::unique_lock lk(mutex_);
    cond_.wait(lk, [this] { return FprocessoTerminado.load(); });
}

bool TProcessoEtiqueta::Aguardar(std::chrono::milliseconds limite) {
    if (ui::isUiThread())
        return ui::waitServingCalls([this] { return FprocessoTerminado.load(); }, limite);
    std::unique_lock lk(mutex_);
    return cond_.wait_for(lk, limite, [this] { return FprocessoTerminado.load(); });
}

void TProcessoEtiqueta::Terminate() {
    {
        // The flag changes under the mutex so that Pausar cannot test it, miss the notification
        // and sleep out its full time.
        std::lock_guard lk(mutex_);
        terminar_ = true;
    }
    cond_.notify_all();
}

void TProcessoEtiqueta::Concluir() {
    {
        std::lock_guard lk(mutex_);
        FprocessoTerminado = true;
    }
    cond_.notify_all();
    ui::wakeUiWaiters();
}

void TProcessoEtiqueta::Pausar(std::chrono::milliseconds duracao) {
    std::unique_lock lk(mutex_);
    cond_.wait_for(lk, duracao, [this] { return terminar_.load(); });
}

// ---------------------------------------------------------------------------------------------
// TGeraEtiquetaTesteira

std::shared_ptr<TProcessoEtiqueta> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta& etq,
                                                                   bool etqInterna) {
    auto trabalhador = std::make_unique<TGeraEtiquetaTesteira>(etq, etqInterna);
    // Copied before the worker moves into its thread; after that it may already have finished and
    // been freed.
    std::shared_ptr<TProcessoEtiqueta> processo = trabalhador->processo;
    Trabalhos& t = trabalhos();
    {
        std::lock_guard lk(t.mutex);
        // Counted before the thread starts, or AguardarTodos could find zero while a worker is on
        // its way.
        ++t.ativos;
    }
    auto termina = [&t] {
        std::lock_guard lk(t.mutex);
        --t.ativos;
        t.cond.notify_all();
    };
    try {
        // The worker owns itself from here on and is freed when its run ends.
        std::thread([w = std::move(trabalhador), termina]() mutable {
            // Freeing the worker before counting down means that a count of zero also covers its
            // destructor.
            w->Execute();
            w.reset();
            termina();
        }).detach();
    } catch (...) {
        // No thread runs, so its count is taken back before the caller gets the error.
        termina();
        throw;
    }
    return processo;
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta& etq, bool etqInterna)
    : etiqueta(etq), processo(std::make_shared<TProcessoEtiqueta>()), etqInterna_(etqInterna) {
    dataBaseNameThread = i18n::trim(etiqueta.dataBaseName);
    if (dataBaseNameThread.empty()) dataBaseNameThread = "data_base";
}

void TGeraEtiquetaTesteira::Execute() {
    const bool travaPorta = !etiqueta.usaSpoolImpressora;
    // One lock serves the whole process and is held for the whole run, pauses included, so port
    // runs take turns even on different ports. Spooler runs do not take it.
    if (travaPorta) SecaoCriticaEtiqueta().Acquire();
    try {
        FprocessoTerminado = false;
        etiqueta.iteracaoEtiquetas = 0;
        if (etiqueta.qtdEtiquetas <= 0) etiqueta.qtdEtiquetas = 1;
        bool todas = true;
        for (int i = 0; i < etiqueta.qtdEtiquetas; ++i) {
            if (Terminated()) break;
            // The state belongs to the thread, so without this the trouble of the previous label
            // would be charged to this one.
            LimpaEstadoImpressora();
            // With three labels and a number given, pass 1 keeps it and passes 2 and 3 call
            // GerarNumeroCaixa; with no number, pass 1 calls it too. ISENTO, in upper or lower
            // case, is kept throughout.
            ++etiqueta.iteracaoEtiquetas;
            // The first label keeps the requester's number; every further label takes a new one.
            if (i18n::upper(etiqueta.numeroCaixa) != "ISENTO" &&
                (etiqueta.numeroCaixa.empty() || etiqueta.iteracaoEtiquetas > 1))
                etiqueta.numeroCaixa = GerarNumeroCaixa();
            if (etiqueta.imprimeTesteira) {
                if (ImprimirEtiqueta(false)) ImprimirEtiqueta(true);
            }
            // A printer that told of trouble did not print the label, whatever the road said.
            const TEstadoImpressora estado = EstadoImpressora();
            if (!estado.problema.empty()) etiquetaImpressa = false;
            if (etiqueta.imprimeTesteira && !etiquetaImpressa) todas = false;
            // Keeps the first trouble: if the second of three labels finds no paper, the requester
            // is left with that state whatever the third one does.
            if (processo->impressora.problema.empty()) processo->impressora = estado;
            // Paced by the printer, the label is out (or its wait timed out) when it answered.
            const bool porStatus = RitmoImpressao() == TRitmoImpressao::Status &&
                                   estado.respondeu && !estado.semStatus;
            if ((etiquetaImpressa || !etiqueta.imprimeTesteira) && !porStatus) {
                // The function is copied under the lock and called outside it, so a long pause
                // does not block DefinirPausa.
                Pausa pausa;
                {
                    std::lock_guard lk(pausaMutex());
                    pausa = pausaDefinida();
                }
                const std::chrono::milliseconds duracao = PausaConfirmacao();
                if (pausa)
                    pausa(duracao);
                else
                    processo->Pausar(duracao);
            }
        }
        // Reached only when no exception ended the loop; one failed label among several makes the
        // whole job count as not printed.
        processo->etiquetaImpressa = todas;
    } catch (const EAbortEtiqueta&) {
        // A missing layout, already shown: the labels not printed yet are dropped.
    } catch (const std::exception& e) {
        // An exception leaving a detached thread would end the process, so it has to stop here.
        qWarning("label run ended: %s", e.what());
    } catch (...) {
        qWarning("label run ended by an unknown error");
    }
    // Released before Concluir, so a requester that wakes and starts another run does not find the
    // lock still held by this one.
    if (travaPorta) SecaoCriticaEtiqueta().Release();
    FprocessoTerminado = true;
    processo->Concluir();
}

void TGeraEtiquetaTesteira::ExibirMensagem() {
    try {
        MostraMensagemPadrao(mensagemSincronizada, tamanhoFonteMsg, disparaSomErro);
    } catch (const ui::Error&) {
        qWarning("%s", mensagemSincronizada.c_str());
    }
}

// Besides showing the text, this leaves som in disparaSomErro, which ImprimirArquivoPorta returns
// as its result.
void TGeraEtiquetaTesteira::Mensagem(const std::string& texto, int tamanhoFonte, bool som) {
    mensagemSincronizada = texto;
    tamanhoFonteMsg = tamanhoFonte;
    disparaSomErro = som;
    ExibirMensagem();
}

std::string TGeraEtiquetaTesteira::GerarNumeroCaixa() {
    return ::GerarNumeroCaixa(etiqueta.idLinhaProducao, etiqueta.codigoFabricaCodBar,
                              dataBaseNameThread);
}

void TGeraEtiquetaTesteira::CancelarEtiqueta() {
    if (etiqueta.reprocessamento != 1) return;
    // Both steps of the block belong together: the lot entry comes back only with its movement
    // removed.
    static const char* const kBloco[] = {
        "Begin",
        " UPDATE KORAV_PCP.LOTE_ENTRADA",
        "          SET REPROCESSAMENTO = 0,",
        "              CANCELADO = 0",
        "  WHERE ID_LOTE_ENTRADA = :id_lote_entrada;",
        " DELETE korav_pcp.conta_corrente_lote cc",
        " WHERE cc.id_conta_corrente_lote IN (SELECT max(id_conta_corrente_lote)",
        "                                       FROM korav_pcp.conta_corrente_lote cc2",
        "                                      WHERE cc2.id_lote_entrada = :id_lote_entrada",
        "                                        AND cc2.data_criacao BETWEEN trunc(SYSDATE) AND "
        "(trunc(SYSDATE)+0.99999) );",
        "End;",
    };
    // The block's BETWEEN covers today from 00:00:00 to 23:59:59, since 0.99999 of a day is
    // 86399.136 seconds. Of the lot's movements created in that span only the one with the highest
    // id is deleted; those of earlier days stay.
    db::Database& base = db::Database::get(dataBaseNameThread);
    base.startTransaction();
    try {
        db::Query bloco(dataBaseNameThread);
        for (const char* linha : kBloco) {
            std::string l = linha;
            if (l.size() < 110) l.resize(110, ' ');
            bloco.addSql(l);
        }
        db::Param& p = bloco.param("id_lote_entrada");
        p.setDataType(db::DataType::Float);
        p.setValue(etiqueta.idLoteAnteriorRep);
        bloco.execSql();

        db::Query commit(dataBaseNameThread);
        commit.addSql("Begin     ");
        commit.addSql("  commit; ");
        commit.addSql("End;      ");
        commit.execSql();
    } catch (...) {
        if (base.inTransaction()) base.rollback();
        throw;
    }
}

// The result is the error flag, not success: true means that trouble was met, false that none was
// noticed here. Trouble on a GENERIC queue does not set it and is found in EstadoImpressora.
bool TGeraEtiquetaTesteira::ImprimirArquivoPorta(const std::string& arquivo,
                                                 const std::string& porta) {
    disparaSomErro = false;
    struct stat st {};
    if (::stat(arquivo.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        disparaSomErro = true;
        return disparaSomErro;
    }

    // The file's lines joined without their line breaks; what was read before a failure counts.
    std::string juntado;
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    bool falhou = fd < 0;
    if (fd >= 0) {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                falhou = true;
                break;
            }
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != '\r' && buf[i] != '\n') juntado += buf[i];
        }
        if (::close(fd) < 0) falhou = true;
    }
    if (falhou) Mensagem(msg::LerArquivo(arquivo), 20, true);
    const std::string texto = print::fromCodePage(juntado);
    // An empty file, or one holding only line breaks, sends nothing and is no error by itself.
    if (texto.empty()) return disparaSomErro;

    if (i18n::upper(porta) == "GENERIC") {
        EnviarSpoolRaw(porta, texto);
        return disparaSomErro;
    }
    print::Port saida;
    print::Status aberta;
    std::string bytes;
    // The driver gets the converted text, while a raw port gets it turned back into the code page.
    if (porta == "TSPRN" || porta == "PRN") {
        aberta = saida.openDriverText(msg::kNomeDocumentoRaw);
        bytes = texto + "\r\n";
    } else {
        aberta = saida.open(settings::portPath(porta));
        bytes = print::toCodePage(texto) + "\r\n";
    }
    if (!aberta.ok()) {
        qWarning("label port %s: %s", porta.c_str(), aberta.detail.c_str());
        if (aberta.stage == print::Stage::Prepare) {
            Mensagem(msg::AbrirConexao(porta), 20, true);
        } else {
            RegistraFalhaPorta(aberta, true);
            AvisoImpressora(msg::AbrirPorta(porta));
        }
        return disparaSomErro;
    }
    print::Status escrita;
    try {
        escrita = EnviaComEstado(saida, bytes, porta);
    } catch (const EImpressora& e) {
        // Problema has already stored the reason in the thread's state. The exception stops here
        // so that the port is still closed below.
        AvisoImpressora(e.what());
    }
    if (!escrita.ok()) {
        qWarning("label port %s: %s", porta.c_str(), escrita.detail.c_str());
        RegistraFalhaPorta(escrita, false);
        AvisoImpressora(msg::kEnviarDados);
    }
    const print::Status fechada = saida.close();
    if (!fechada.ok()) {
        qWarning("label port %s: %s", porta.c_str(), fechada.detail.c_str());
        RegistraFalhaPorta(fechada, false);
        AvisoImpressora(msg::kFecharConexao);
    }
    return disparaSomErro;
}

void TGeraEtiquetaTesteira::AvisoImpressora(const std::string& texto) {
    // Paced by the printer, its trouble is shown in the station's printer line, not in a
    // message per label that holds the line until someone closes it.
    if (RitmoImpressao() == TRitmoImpressao::Status) {
        qWarning("%s", texto.c_str());
        disparaSomErro = true;
        return;
    }
    Mensagem(texto, 20, true);
}

int TGeraEtiquetaTesteira::ImprimirArquivoSpool(const std::string& arquivo,
                                                const std::string& impressora) {
    const std::string nome = impressora.empty() ? print::currentPrinter() : impressora;
    // The job is titled with the bare file name: "/tmp/etq.txt" gives "etq.txt". Without a slash,
    // npos + 1 wraps to 0 and the whole name is used.
    std::string titulo = arquivo.substr(arquivo.find_last_of('/') + 1);
    const print::Status s = print::spoolFile(nome, arquivo, titulo);
    if (s.ok()) return 0;
    qWarning("label spool job on %s: %s", nome.c_str(), s.detail.c_str());
    switch (s.stage) {
        case print::Stage::NewJob:
            Mensagem(msg::AdicionarFila(s.code), 9, true);
            break;
        case print::Stage::Copy:
            Mensagem(msg::TransferirFila(s.code), 9, true);
            break;
        case print::Stage::Schedule:
            Mensagem(msg::EscalonarFila(s.code), 9, true);
            break;
        default:
            Mensagem(msg::ImpressoraPadrao(), 9, true);
            break;
    }
    return s.code;
}

std::chrono::milliseconds TGeraEtiquetaTesteira::PausaConfirmacao() {
    // The printer needs the pause to finish the label and the applicator to take it before the
    // next one comes; only a printer sink (a benchmark, a soak) goes without it.
    const std::string texto = settings::value("print/label_pause_ms", "800");
    // Spaces around the number are ignored and 0 is a valid pause: " 250 " gives 250 ms, while
    // "-5" and "abc" fall back to 800.
    bool ok = false;
    const long ms = QString::fromStdString(texto).trimmed().toLong(&ok);
    return std::chrono::milliseconds(ok && ms >= 0 ? ms : 800);
}

void TGeraEtiquetaTesteira::DefinirPausa(Pausa pausa) {
    // A pause already running keeps its own copy; the new function applies from the next pause,
    // and an empty one brings back the timed wait.
    std::lock_guard lk(pausaMutex());
    pausaDefinida() = std::move(pausa);
}

int TGeraEtiquetaTesteira::EmExecucao() {
    std::lock_guard lk(trabalhos().mutex);
    return trabalhos().ativos;
}

bool TGeraEtiquetaTesteira::AguardarTodos(std::chrono::milliseconds limite) {
    Trabalhos& t = trabalhos();
    if (ui::isUiThread()) {
        // A worker may be showing an operator message through this thread: keep serving it.
        // The workers do not wake UI waiters on their way out (that would touch the UI module
        // after the count says they are done), so the count is read in short slices.
        auto nenhum = [&t] {
            std::lock_guard lk(t.mutex);
            return t.ativos == 0;
        };
        // The end time is fixed once and the slices share it: 25 ms is waited as about 10, 10 and
        // 5. With a limite of 0 the count is still read once.
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!nenhum()) {
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                fim - std::chrono::steady_clock::now());
            if (resta.count() <= 0) return false;
            ui::waitServingCalls(nenhum, std::min(resta, std::chrono::milliseconds(10)));
        }
        return true;
    }
    std::unique_lock lk(t.mutex);
    return t.cond.wait_for(lk, limite, [&t] { return t.ativos == 0; });
}
