#include "peripherals/parametrizacao.h"

#include <QString>

namespace {
// The parameter tables keep these words in UTF-8; "ímpar" must meet "ÍMPAR", so the upper-casing
// has to know more than ASCII.
std::string maiusculas(const std::string& texto) {
    return QString::fromUtf8(texto.data(), qsizetype(texto.size())).toUpper().toStdString();
}
}  // namespace

TParidadePeriferico ParidadeDeTexto(const std::string& texto) {
    const std::string t = maiusculas(texto);
    if (t == "NENHUM") return ppNenhum;
    if (t == "PAR") return ppPar;
    if (t == "\xC3\x8DMPAR") return ppImpar;  // ÍMPAR
    if (t == "MARCA") return ppMarca;
    return ppEspaco;
}

TControleFluxo ControleFluxoDeTexto(const std::string& texto) {
    const std::string t = maiusculas(texto);
    if (t == "HARDWARE") return cfHardware;
    if (t == "SOFTWARE") return cfSoftware;
    return cfNenhum;
}

std::string ApenasDigitos(const std::string& texto) {
    std::string digitos;
    for (char c : texto)
        if (c >= '0' && c <= '9') digitos += c;
    return digitos;
}
