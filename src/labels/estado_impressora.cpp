#include "labels/estado_impressora.h"

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "labels/mensagens_etiqueta.h"
#include "platform/print/print.h"
#include "platform/settings/settings.h"

namespace msg = mensagens_etiqueta;
using Clock = std::chrono::steady_clock;

namespace {

thread_local TEstadoImpressora estado;

// Which printers have answered, process-wide: a printer that never did is asked again only now
// and then, so a line on a printer that cannot answer pays the question once a minute at most.
struct Registro {
    bool respondeu = false;
    Clock::time_point ultimaTentativa{};
};
struct Memoria {
    std::mutex mutex;
    std::map<std::string, Registro> portas;
};
Memoria& memoria() {
    static Memoria* m = new Memoria;  // a label worker may still be leaving at exit
    return *m;
}
constexpr auto kNovaTentativa = std::chrono::seconds(60);
constexpr auto kIntervaloConsulta = std::chrono::milliseconds(20);
constexpr auto kIntervaloFila = std::chrono::milliseconds(50);

bool JaRespondeu(const std::string& porta) {
    std::lock_guard lk(memoria().mutex);
    auto it = memoria().portas.find(porta);
    return it != memoria().portas.end() && it->second.respondeu;
}
void MarcaRespondeu(const std::string& porta) {
    std::lock_guard lk(memoria().mutex);
    memoria().portas[porta].respondeu = true;
}
// A printer that has never answered is asked at its first label and then once a minute.
bool TentaDeNovo(const std::string& porta) {
    std::lock_guard lk(memoria().mutex);
    Registro& r = memoria().portas[porta];
    const Clock::time_point agora = Clock::now();
    if (r.ultimaTentativa != Clock::time_point{} && agora - r.ultimaTentativa < kNovaTentativa)
        return false;
    r.ultimaTentativa = agora;
    return true;
}

long Numero(const std::string& texto, long padrao) {
    bool ok = false;
    const long v = QString::fromStdString(texto).trimmed().toLong(&ok);
    return ok ? v : padrao;
}

// One question; a printer known to answer gets a second one before its silence counts (some
// answer only every other request).
print::Port::Reply Pergunta(print::Port& saida, print::HostStatus& st, bool insiste) {
    const int espera = int(std::min<long>(500, TempoLimiteStatus().count()));
    print::Port::Reply r = saida.askHostStatus(st, espera);
    if (r == print::Port::Reply::Answered || r == print::Port::Reply::Lost || !insiste) return r;
    return saida.askHostStatus(st, espera);
}

std::string TextoProblema(const print::HostStatus& st) {
    std::vector<const char*> partes;
    if (st.paperOut) partes.push_back(msg::kSemPapel);
    if (st.headUp) partes.push_back(msg::kCabecaAberta);
    if (st.ribbonOut) partes.push_back(msg::kSemFita);
    if (st.paused) partes.push_back(msg::kEmPausa);
    std::string t = msg::kImpressora;
    for (size_t i = 0; i < partes.size(); ++i) t += (i ? ", " : "") + std::string(partes[i]);
    return t;
}

[[noreturn]] void Problema(const std::string& texto) {
    estado.problema = texto;
    throw EImpressora(texto);
}

bool Termina(const std::string& razao, const char* sufixo) {
    return razao.size() >= std::char_traits<char>::length(sufixo) &&
           razao.compare(razao.size() - std::char_traits<char>::length(sufixo), std::string::npos,
                         sufixo) == 0;
}

// A queue in trouble: its text, empty when it can print.
std::string TextoFila(const print::QueueState& q, const std::string& fila) {
    std::vector<const char*> partes;
    for (const std::string& r : q.reasons) {
        // Warnings and reports do not stop the printer.
        if (Termina(r, "-warning") || Termina(r, "-report")) continue;
        auto comeca = [&r](const char* p) { return r.rfind(p, 0) == 0; };
        const char* parte = comeca("media-empty") || comeca("media-needed") ? msg::kSemPapel
                            : comeca("cover-open") || comeca("door-open")   ? msg::kTampaAberta
                            : comeca("marker-supply-empty")                 ? msg::kSemFita
                                                                            : nullptr;
        if (parte && std::find(partes.begin(), partes.end(), parte) == partes.end())
            partes.push_back(parte);
    }
    if (!partes.empty()) {
        std::string t = msg::kImpressora;
        for (size_t i = 0; i < partes.size(); ++i) t += (i ? ", " : "") + std::string(partes[i]);
        return t;
    }
    if (q.stopped) return msg::FilaParada(fila);
    if (!q.accepting) return msg::FilaRecusa(fila);
    return {};
}

}  // namespace

TRitmoImpressao RitmoImpressao() {
    const QString v = QString::fromStdString(settings::value("print/pace", "fixed")).trimmed();
    return v.compare("status", Qt::CaseInsensitive) == 0 ? TRitmoImpressao::Status
                                                         : TRitmoImpressao::Fixo;
}

std::chrono::milliseconds TempoLimiteStatus() {
    const long ms = Numero(settings::value("print/status_timeout_ms", "3000"), 3000);
    return std::chrono::milliseconds(ms >= 0 && ms <= 600000 ? ms : 3000);
}

TEstadoImpressora EstadoImpressora() {
    return estado;
}

void LimpaEstadoImpressora() {
    estado = {};
}

void EsqueceImpressoras() {
    std::lock_guard lk(memoria().mutex);
    memoria().portas.clear();
}

void RegistraFalhaPorta(const print::Status& falha, bool abrindo) {
    if (!estado.problema.empty()) return;
    estado.problema = !abrindo                     ? msg::kConexaoInterrompida
                      : falha.code == ECONNREFUSED ? msg::kConexaoRecusada
                                                   : msg::kInalcancavel;
}

print::Status EnviaComEstado(print::Port& saida, const std::string& bytes,
                             const std::string& porta) {
    if (!saida.canAskStatus()) return saida.write(bytes);
    estado.consultada = true;
    bool conhecida = JaRespondeu(porta);
    print::HostStatus st;
    if (conhecida) {
        // A printer in trouble keeps what it is sent and prints it once put right: the label
        // would come out later, beside its reprint.
        const print::Port::Reply r = Pergunta(saida, st, true);
        if (r != print::Port::Reply::Answered)
            Problema(r == print::Port::Reply::Garbled ? msg::kRespostaInvalida : msg::kNaoResponde);
        estado.respondeu = true;
        if (st.trouble()) Problema(TextoProblema(st));
    }
    const print::Status escrita = saida.write(bytes);
    if (!escrita.ok()) return escrita;

    if (!conhecida && !TentaDeNovo(porta)) {
        estado.semStatus = true;
        return escrita;
    }
    const bool porStatus = RitmoImpressao() == TRitmoImpressao::Status;
    const Clock::time_point limite = Clock::now() + TempoLimiteStatus();
    for (;;) {
        const print::Port::Reply r = Pergunta(saida, st, conhecida);
        if (r != print::Port::Reply::Answered) {
            if (!conhecida) {
                estado.semStatus = true;
                return escrita;
            }
            Problema(r == print::Port::Reply::Garbled ? msg::kRespostaInvalida : msg::kNaoResponde);
        }
        if (!conhecida) {
            MarcaRespondeu(porta);
            conhecida = true;
        }
        estado.respondeu = true;
        estado.semStatus = false;
        if (st.trouble()) Problema(TextoProblema(st));
        if (st.idle()) {
            estado.concluida = true;
            return escrita;
        }
        // With the fixed pause one question tells the trouble; the pause does the waiting.
        if (!porStatus) return escrita;
        const Clock::time_point agora = Clock::now();
        if (agora >= limite) return escrita;  // never later than the timeout
        std::this_thread::sleep_for(std::min<Clock::duration>(kIntervaloConsulta, limite - agora));
    }
}

void EnviaFilaComEstado(const std::string& fila, const std::string& titulo,
                        const std::string& bytes) {
    estado.consultada = true;
    print::QueueState q = print::queueState(fila);
    if (q.reached) {
        MarcaRespondeu(fila);
        estado.respondeu = true;
        if (std::string t = TextoFila(q, fila); !t.empty()) {
            estado.problema = t;
            return;
        }
    }
    int trabalho = 0;
    const print::Status s = print::sendRawJob(fila, titulo, bytes, &trabalho);
    if (!s.ok()) {
        // The label did not go anywhere: the box is told, not left as printed.
        qWarning("raw spool job: %s", s.detail.c_str());
        estado.problema = msg::FilaNaoRecebeu(fila);
        return;
    }
    const bool porStatus = RitmoImpressao() == TRitmoImpressao::Status;
    const Clock::time_point limite = Clock::now() + TempoLimiteStatus();
    for (;;) {
        const print::JobState j = print::jobState(trabalho);
        if (j == print::JobState::Completed) {
            estado.concluida = true;
            return;
        }
        q = print::queueState(fila);
        std::string t = q.reached ? TextoFila(q, fila) : std::string();
        if (t.empty() && (j == print::JobState::Stopped || j == print::JobState::Aborted ||
                          j == print::JobState::Canceled))
            t = msg::TrabalhoInterrompido(fila);
        if (!t.empty()) {
            // A job left on a stopped queue would print when it starts again, beside its reprint.
            if (j != print::JobState::Canceled && j != print::JobState::Aborted)
                print::cancelJob(fila, trabalho);
            estado.problema = t;
            return;
        }
        if (!porStatus) return;
        const Clock::time_point agora = Clock::now();
        if (agora >= limite) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(kIntervaloFila, limite - agora));
    }
}
