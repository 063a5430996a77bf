#pragma once
// A booked box's label printed again: the operator picks the box in the station's grid (or names
// its box number to korav-host --reprint) and its label comes out as the first one did, with the
// same content and box number, built from the box's rows. Nothing is booked.
#include <functional>
#include <string>

#include "labels/estado_impressora.h"

struct TReimpressao {
    bool impressa = false;
    std::string mensagem;          // the operator's text: the label printed, or why it did not
    TEstadoImpressora impressora;  // what the printer told, when a label was sent
};

// Prints the box label of the booked box numeroCaixa again on this workstation (estacao) for
// usuario, through the printer port porta (empty: this workstation's printer for the company of
// the box's line). A box number that was never booked, a refused box (whose station row's id the
// error label carries), a box taken back or a box of a line that is not the user's prints no label
// and says why. log receives the monitor log line naming the box and the user. Runs statements on
// "Data_Base" and waits for the label run (serving UI calls on the UI thread).
TReimpressao ReimprimeEtiquetaCaixa(const std::string& numeroCaixa, const std::string& estacao,
                                    const std::string& usuario, std::string porta,
                                    const std::function<void(const std::string&)>& log);
