// /api/errors: the day's rejections per line and code.
#include <QJsonArray>
#include <map>

#include "supervisor/consultas.h"
#include "supervisor/rotas.h"

namespace supervisor {

QJsonObject ErrosDoDia(Sessao& sessao, const QUrlQuery& consulta) {
    // Without a day the server's own today is used, not this computer's clock. A malformed day
    // raises before the statement runs.
    const double dia = consulta.hasQueryItem("day")
                           ? DiaDoTexto(consulta.queryItemValue("day", QUrl::FullyDecoded))
                           : LeRelogio(sessao).hoje;
    db::Query q = sessao.NovaConsulta(consultas::ErrosDoDia());
    q.param("dia").setAsDate(dia);
    sessao.Abre(q);
    // The map puts the lines in ascending id in the answer, with 0 for rows without a line; inside
    // a line the codes keep the statement's order.
    std::map<double, QJsonArray> porLinha;
    std::map<double, double> totais;
    for (q.first(); !q.eof(); q.next()) {
        const double linha = q.fieldByName("id_linha_producao").asFloat();
        const QString mensagem = QString::fromStdString(q.fieldByName("mensagem").asString());
        const double quantidade = q.fieldByName("quantidade").asFloat();
        // Only the text after the first ": " is shown: "ERROR_0012: Sem peso" becomes "Sem peso".
        // A message without that separator is shown whole.
        const qsizetype dois = mensagem.indexOf(": ");
        porLinha[linha].append(QJsonObject{
            {"codigo", QString::fromStdString(q.fieldByName("codigo").asString())},
            {"mensagem", dois < 0 ? mensagem : mensagem.mid(dois + 2)},
            {"quantidade", quantidade},
        });
        totais[linha] += quantidade;
    }
    QJsonArray linhas;
    for (const auto& [linha, erros] : porLinha)
        linhas.append(QJsonObject{{"id", linha}, {"total", totais[linha]}, {"erros", erros}});
    return {{"dia", TextoData(dia)}, {"linhas", linhas}};
}

}  // namespace supervisor
