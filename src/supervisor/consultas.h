#pragma once
// The supervisor's statements, as Oracle takes them, one file per route family. They only read:
// the supervisor's session never writes the ERP's tables.
#include <string>

namespace supervisor::consultas {

// The server's clock: now and the start of today.
std::string Relogio();

// /api/lines and its per-line routes.
std::string Linhas();
std::string EstadosDasEstacoes();
std::string TotaisDoPeriodo();
std::string CaixasDaLinha();
std::string CaixasPorDezMinutos();
std::string LotesDaLinha();

// /api/errors.
std::string ErrosDoDia();

}  // namespace supervisor::consultas
