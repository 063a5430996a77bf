#pragma once
// What a label printer tells about itself while its labels go out: a network printer's host
// status, asked on the label's own connection, and a spooler queue's job and printer states.
// Pacing by the printer (print/pace=status) releases the next box as soon as the printer reports
// the label out, never later than print/status_timeout_ms; a printer that has never answered
// keeps the fixed pause, and nothing it does counts as trouble.
//
// The state of the label sent last belongs to the thread that sent it (the label worker): the
// engine's sends fill it, the worker reads it once the label is done.
#include <chrono>
#include <optional>
#include <string>

#include "labels/etiqueta_zpl.h"

namespace print {
class Port;
struct Status;
}  // namespace print

// A label the printer cannot print now, for a reason it reported (or its silence, or a refused
// connection); what() is the operator's message.
class EImpressora : public EEtiqueta {
  public:
    using EEtiqueta::EEtiqueta;
};

enum class TRitmoImpressao { Fixo, Status };
// print/pace of the settings: "status" paces by the printer, anything else is the fixed pause.
TRitmoImpressao RitmoImpressao();
// print/status_timeout_ms: the longest a label waits for its printer to report it out.
std::chrono::milliseconds TempoLimiteStatus();

struct TEstadoImpressora {
    bool consultada = false;  // the port can tell its state, and was asked
    bool respondeu = false;   // it answered for this label
    bool semStatus = false;   // it has never answered: the fixed pause holds, nothing is trouble
    bool concluida = false;   // it reported every label sent out (no format left, none to come)
    std::string problema;     // why the label did not print; empty when the printer is ready
};

// The state the last label sent from this thread left; cleared by LimpaEstadoImpressora.
TEstadoImpressora EstadoImpressora();
void LimpaEstadoImpressora();

// The talk around one label on an open port: before it, a printer known to answer is asked and a
// printer in trouble is not sent the label (EImpressora); after it, the printer is asked again,
// and with print/pace=status until it reports the label out (EImpressora when it reports trouble
// or falls silent). porta names the printer for the memory of which printers answer. Ports that
// cannot be asked only get the bytes. Returns the write's status.
print::Status EnviaComEstado(print::Port& saida, const std::string& bytes,
                             const std::string& porta);
// A port that could not be opened (abrindo) or took the label only in part, as the printer's
// trouble of this label (a refused connection, a printer out of reach, a connection cut).
void RegistraFalhaPorta(const print::Status& falha, bool abrindo);

// The same for one raw job on a spooler queue: a stopped queue or a printer reporting paper out,
// an open cover and the like is not sent the job; with print/pace=status the job is followed
// until it is printed, and a job the queue stopped on is cancelled (it would come out later,
// beside its reprint); a job the spooler does not take is trouble too. Reports through
// EstadoImpressora only.
void EnviaFilaComEstado(const std::string& fila, const std::string& titulo,
                        const std::string& bytes);

// The printer memory, for tests: every port forgotten.
void EsqueceImpressoras();
