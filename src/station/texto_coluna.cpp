/*
 * Cuts a text to the declared size of a database column, adding whole UTF-8 characters while they
 * fit and logging the full text when something is dropped.
 */
#include "station/texto_coluna.h"

#include "platform/db/database.h"

std::string TextoParaColuna(const std::string& texto, const std::string& tabela,
                            const std::string& coluna,
                            const std::function<void(const std::string&)>& log) {
    const db::ColumnSize tamanho = db::Database::get("Data_Base").columnSize(tabela, coluna);
    // Without a positive declared length there is no limit to apply.
    if (tamanho.length <= 0) return texto;
    // The column counts characters or bytes of the server's character set; a character (one
    // lead byte and its continuation bytes) is never split.
    const bool bytes = tamanho.unit == db::ColumnSize::Unit::Utf8Bytes;
    size_t fim = 0;
    int64_t usado = 0;
    while (fim < texto.size()) {
        size_t proximo = fim + 1;
        while (proximo < texto.size() &&
               (static_cast<unsigned char>(texto[proximo]) & 0xC0) == 0x80)
            ++proximo;
        const int64_t custo = bytes ? int64_t(proximo - fim) : 1;
        // With a limit of 3 bytes, "não" costs 1 + 2 and then 1 more, so "nã" is kept. Counted in
        // characters, the same limit keeps all of it.
        if (usado + custo > tamanho.length) break;
        usado += custo;
        fim = proximo;
    }
    if (fim >= texto.size()) return texto;
    if (log)
        log("Texto cortado em " + std::to_string(tamanho.length) +
            (bytes ? " bytes" : " caracteres") + " para " + tabela + "." + coluna + ": " + texto);
    return texto.substr(0, fim);
}
