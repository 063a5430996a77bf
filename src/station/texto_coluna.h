#pragma once
// Outside text (a box's reading string, an error message) written into a sized column: cut to the
// size the column declares, so the row is always written; the whole text goes to the monitor log.
#include <functional>
#include <string>

std::string TextoParaColuna(const std::string& texto, const std::string& tabela,
                            const std::string& coluna,
                            const std::function<void(const std::string&)>& log);
