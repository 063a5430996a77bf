#pragma once
// The station's error codes: every rejected box ends with one of these messages in vERRO, each
// "ERROR_" + four digits + ": " + its fixed text.
#include <string>
#include <vector>

namespace erros {

extern const std::string ERROR_0001, ERROR_0002, ERROR_0003, ERROR_0004, ERROR_0005, ERROR_0006,
    ERROR_0007, ERROR_0008, ERROR_0009, ERROR_0010, ERROR_0011, ERROR_0012, ERROR_0013, ERROR_0014,
    ERROR_0015, ERROR_0016, ERROR_0017, ERROR_0018, ERROR_0019, ERROR_0020, ERROR_0021, ERROR_0022,
    ERROR_0023, ERROR_9992, ERROR_9993, ERROR_9994, ERROR_9995, ERROR_9996, ERROR_9997, ERROR_9998,
    ERROR_9999;

struct Codigo {
    int numero;
    const std::string* mensagem;
};
// Every code in code order.
const std::vector<Codigo>& todos();

// The reader code that is not 25 characters long is reported with the code read.
std::string Erro0019(const std::string& codigoLido);
// The export lot separation's message for another order that still lacks weight.
std::string Erro0022(const std::string& idOrdem, double pesoRestante);

// The code of a stored message ("ERROR_0005: ..." -> 5), read as the grid reads it: the four
// characters after "ERROR_" of the trimmed text, 0 when they are not a number or there is no code.
int CodigoDaMensagem(const std::string& mensagem);

}  // namespace erros
