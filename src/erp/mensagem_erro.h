#pragma once
#include <string>

namespace erp::detail {

// The ERP's readable message for a database error text (KORAV.PKG_ERRO.MENSAGEM_ERRO): Oracle's
// ORA- codes and the embedded engine's own texts become a Portuguese sentence; the ERP's own
// application errors (ORA-20000 to ORA-20999) keep their text without the code; anything else
// comes back unchanged.
std::string mensagemErro(const std::string& texto);

}  // namespace erp::detail
