#pragma once
// The library's number format: one per process, read by every thread. Changing it is atomic, so
// the weighing routine may switch separators while the window formats numbers.
#include <string>

namespace i18n {

struct NumberFormat {
    char decimalSeparator = ',';
    char thousandSeparator = '.';
};

NumberFormat numberFormat();
void setNumberFormat(NumberFormat f);

// A number with thousands grouping and a fixed count of decimals in the library's number format,
// as the picture "#,##0.00" shows it.
std::string formatGrouped(double value, int decimals);

}  // namespace i18n
