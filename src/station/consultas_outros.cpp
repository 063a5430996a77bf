// Statements of the parts not on this station yet (export lots, OPC, the scale list): empty
// until their parts arrive.
#include "station/consultas.h"

namespace consultas {

std::string Q_Aux() { return ""; }
std::string Q_PreEtiqueta() { return ""; }
std::string Q_LoteSeparacao() { return ""; }
std::string Q_BuscaOPAtiva() { return ""; }
std::string Q_InsereLoteSeparacao() { return ""; }
std::string Q_AlteraPreEtiqueta() { return ""; }
std::string Q_PreEtiquetaQtdAmostra() { return ""; }

}  // namespace consultas
