#pragma once
// Exception rows waiting for the database (their values but the id), kept in a small local file
// beside the settings, one row per line, so a host closed or killed while the database is away
// still writes them when it starts again. A row is known by the lot entry it names.
//
// Every call may run on any thread and in several processes at once: each takes the file's lock
// and rewrites the file whole (a new file renamed over the old one), so a crash never leaves half
// a file behind.
#include <string>
#include <vector>

#include "platform/db/query.h"

namespace excecoes_pendentes {

using Linha = std::vector<db::Param>;

// station/pending_rows_file of the settings, else "korav-excecoes-pendentes.jsonl" in the local
// state folder when installed (/var/lib/korav), else beside the settings file (the executable's
// folder when there is none).
std::string Arquivo();

// The lot entry the row names (0 when none).
double Entrada(const Linha& linha);

// Adds the row to the file (a row of the same entry is replaced): "" when it is there, else why
// not.
std::string Guarda(const Linha& linha);
// Takes the row of this entry out of the file; the file goes with its last row. "" or why not.
std::string Remove(double entrada);

struct Lidas {
    std::vector<Linha> linhas;
    // One per line that could not be read, naming the file, the line's number and its text.
    std::vector<std::string> avisos;
    std::string erro;  // the file exists and could not be read or locked
};
// The rows in the file. A file with lines that cannot be read is first copied whole beside itself
// (".ilegivel", the last one kept) and then written again with the rows that could be read.
Lidas Le();

// One row as a line of the file, and back (false when the text is not a whole row).
std::string ParaTexto(const Linha& linha);
bool DeTexto(const std::string& texto, Linha& linha);

}  // namespace excecoes_pendentes
