// The ZPL placeholder fill and the UTF-16 hex decoding of "<<UNICODE ...>>" values: a layout text
// and a row of columns, whatever the ERP holds, fill without a crash; a text written as UTF-16 hex
// decodes back to itself, and the decoding stops at the first pair that is not hexadecimal.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/funcoes.h"
#include "fuzz_util.h"
#include "labels/preenche_zpl.h"

namespace {

std::string Hex(const std::string& texto) {
    static const char* digitos = "0123456789ABCDEF";
    std::string hex;
    for (char16_t u : QString::fromStdString(texto).toStdU16String()) {
        for (int byte : {u & 0xFF, u >> 8}) {
            hex += digitos[byte >> 4];
            hex += digitos[byte & 15];
        }
    }
    return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The layout, then "NAME=value" lines after a NUL byte.
    const std::string texto(reinterpret_cast<const char*>(data), size);
    const size_t corte = texto.find('\0');
    const std::string modelo = texto.substr(0, corte);
    std::vector<TColunaEtiqueta> colunas;
    if (corte != std::string::npos) {
        size_t inicio = corte + 1;
        while (inicio < texto.size() && colunas.size() < 16) {
            size_t fim = texto.find('\n', inicio);
            if (fim == std::string::npos) fim = texto.size();
            const std::string linha = texto.substr(inicio, fim - inicio);
            const size_t igual = linha.find('=');
            colunas.emplace_back(linha.substr(0, igual),
                                 igual == std::string::npos ? "" : linha.substr(igual + 1));
            inicio = fim + 1;
        }
    }
    const std::string etiqueta = PreencheEtiqueta(modelo, colunas);
    // Without a placeholder of its columns the layout comes out as it went in (both as text).
    const QString layout = QString::fromStdString(modelo);
    bool algum = false;
    for (const auto& [nome, valor] : colunas) {
        const QString n = QString::fromStdString(nome);
        algum =
            algum || layout.contains("<<" + n + ">>") || layout.contains("<<UNICODE " + n + ">>");
    }
    if (!algum) KORAV_CHECK(etiqueta == layout.toStdString());

    // The hex decoding, both ways.
    const std::string comoTexto = QString::fromStdString(modelo).toStdString();
    KORAV_CHECK(HexParaTexto(Hex(modelo)) == comoTexto);
    (void)HexParaTexto(modelo);
    const std::string meio = Hex(modelo) + "G0" + Hex(modelo);
    KORAV_CHECK(HexParaTexto(meio) == comoTexto);
    return 0;
}
