#pragma once
// Text rules the whole library shares: trimming as the ERP's desktop tools trim (blanks and
// control characters off both ends) and Unicode upper case ("ção" -> "ÇÃO").
#include <string>

namespace i18n {

std::string trim(const std::string& text);
std::string upper(const std::string& text);

}  // namespace i18n
