#include "station/texto_coluna.h"

#include "platform/db/database.h"

std::string TextoParaColuna(const std::string& texto, const std::string& tabela,
                            const std::string& coluna,
                            const std::function<void(const std::string&)>& log) {
    const int64_t tamanho = db::Database::get("Data_Base").columnLength(tabela, coluna);
    if (tamanho <= 0) return texto;
    // The column counts characters; a character is one lead byte and its continuation bytes.
    size_t fim = 0;
    int64_t caracteres = 0;
    while (fim < texto.size() && caracteres < tamanho) {
        ++fim;
        while (fim < texto.size() && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) ++fim;
        ++caracteres;
    }
    if (fim >= texto.size()) return texto;
    if (log)
        log("Texto cortado em " + std::to_string(tamanho) + " caracteres para " + tabela + "." +
            coluna + ": " + texto);
    return texto.substr(0, fim);
}
