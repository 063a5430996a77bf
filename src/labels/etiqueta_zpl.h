#pragma once
// The ZPL layout engine (a layout's statement run with the label's named values, one filled ZPL
// label per row) and the printer output of label texts: a printer port or a raw spooler job.
//
// Runs on the label worker thread; its statements use "Data_Base".
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/value.h"

// A failure of the label engine or of the printer output; what() is the operator's message.
class EEtiqueta : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Field data type codes of the label parameters (the numbers the binding message shows).
enum : uint8_t {
    ftString = 1,
    ftInteger = 3,
    ftFloat = 6,
    ftDate = 9,
    ftDateTime = 11,
};

// One named value for a layout's statement.
struct TParametrosEtiqueta {
    std::string nome;  // as written after the colon; matched ignoring case
    db::Value valor;
    uint8_t tipoDados = 0;
};

class TParametrosEtiquetaList {
  public:
    // Takes the entry over; returns its index. Duplicate names are kept: lookup finds the first.
    int Add(std::unique_ptr<TParametrosEtiqueta> parametro);
    int Add(const std::string& nome, uint8_t tipoDados, const db::Value& valor);
    TParametrosEtiqueta* Get(int indice) const;  // raises std::out_of_range
    // The first entry whose name equals nome, both upper-cased; nullptr when none.
    TParametrosEtiqueta* GetParam(const std::string& nome) const;
    int Count() const { return int(itens_.size()); }

    // Fills the layout's ZPL for the station's printer resolution (resolucao overrides the
    // station's code when not empty) from every row of its statement (sqlFixa replaces the
    // layout's own when not empty), sends each filled label to porta and stamps the layout's use
    // once per row. True when it ran to the end, also with no row. Raises EEtiqueta with the
    // operator's message, or the database's own error.
    bool ImprimirLayout(const std::string& porta, const std::string& sqlFixa,
                        const std::string& resolucao, double idLayout);

  private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> itens_;
};

// Sends a label text to a printer port: GENERIC (any case) as a raw spooler job, TSPRN through
// the current printer's driver, anything else (LPTn, COMn through the port map, a device or file
// path, tcp://HOST[:PORT]) opened and written in UTF-8 followed by CR LF. A text that is blank
// after trimming is not sent. Raises EEtiqueta naming the stage that failed.
void EnviarImpressora(const std::string& texto, const std::string& porta);

// Makes the first installed printer whose name contains nomeImpressora (ignoring case) the
// current printer, then sends texto's UTF-8 bytes to the current printer as one raw job named
// "Spooler Document Name". Reports nothing: a job that cannot be made does not print.
void EnviarSpoolRaw(const std::string& nomeImpressora, const std::string& texto);

// A layout number as the messages write it: the shortest decimal text (125, not 125.0).
std::string TextoLayout(double idLayout);
