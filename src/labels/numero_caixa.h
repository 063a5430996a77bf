#pragma once
// Box numbers: the next value of KORAV_PCP.SQ_NUMERO_CAIXA in the company's box-number picture,
// followed by the line's factory code when the company prints it.
#include <string>

// The numeric picture of Delphi's FormatFloat as the ERP stores it: "0" a digit always written,
// "#" a digit written only when significant, "." the decimal separator, "," thousands grouping;
// other characters are copied. Separators follow the library's number format.
std::string FormataNumero(const std::string& picture, double valor);

// A new box number for the line; empty when making it failed. codigoFabricaCodBar receives the
// line's factory code (kept as it was when it cannot be read).
std::string GerarNumeroCaixa(double idLinhaProducao, std::string& codigoFabricaCodBar,
                             const std::string& database = "data_base");
