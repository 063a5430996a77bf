#pragma once
// Device routines of the workstation shared across the station.
#include <string>

// A text to a number with a default: with the decimal separator "," the "." thousands marks are
// removed first; a plain string of digits converts in either number format.
double TextoParaReal(const std::string& texto, double padrao);
