#include "labels/preenche_zpl.h"

#include <QString>

#include "frame/funcoes.h"

std::string PreencheEtiqueta(const std::string& modelo,
                             const std::vector<TColunaEtiqueta>& colunas) {
    QString etiqueta = QString::fromStdString(modelo);
    for (const auto& [nomeColuna, valor] : colunas) {
        const QString nome = QString::fromStdString(nomeColuna);
        // Presence is tested as written; the replacement ignores case, on the text as the
        // earlier columns left it.
        const QString simples = "<<" + nome + ">>";
        if (etiqueta.contains(simples, Qt::CaseSensitive))
            etiqueta.replace(simples, QString::fromStdString(valor), Qt::CaseInsensitive);
        const QString unicode = "<<UNICODE " + nome + ">>";
        if (etiqueta.contains(unicode, Qt::CaseSensitive))
            etiqueta.replace(unicode, QString::fromStdString(HexParaTexto(valor)),
                             Qt::CaseInsensitive);
    }
    return etiqueta.toStdString();
}
