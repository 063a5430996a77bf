#pragma once
// The placeholders of a ZPL layout filled from one row of its statement: a plain function with no
// database or printer, so every layout text and value the ERP can hold is checked in one place.
#include <string>
#include <utility>
#include <vector>

// One column of the row: its name as the statement gives it and its value as text.
using TColunaEtiqueta = std::pair<std::string, std::string>;

// Column by column, in order: "<<NAME>>" becomes the value and "<<UNICODE NAME>>" the value's
// UTF-16 hex decoded (HexParaTexto). A placeholder is looked for as written and replaced ignoring
// case, on the text the earlier columns left.
std::string PreencheEtiqueta(const std::string& modelo,
                             const std::vector<TColunaEtiqueta>& colunas);
