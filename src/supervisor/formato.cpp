// The station's date formats on the supervisor's answers, and the server's clock.
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

#include "supervisor/consultas.h"
#include "supervisor/rotas.h"

namespace supervisor {

namespace {

// Day counts start here: the whole part is the date and the fraction the time of day, so 1.5 is
// 31/12/1899 12:00.
const QDate kDiaZero(1899, 12, 30);

QDateTime DataHora(double dias) {
    // Rounding, not truncating, keeps a time whose binary fraction falls just short of a second
    // from showing the second before.
    const qint64 ms = std::llround(dias * 86400000.0);
    return QDateTime(kDiaZero, QTime(0, 0)).addMSecs(ms);
}

}  // namespace

QString TextoDataHora(double dias) {
    return DataHora(dias).toString("dd/MM/yyyy hh:mm:ss");
}

QString TextoData(double dias) {
    return DataHora(dias).toString("dd/MM/yyyy");
}

double DiaDoTexto(const QString& texto) {
    static const QRegularExpression forma(R"(^\d{2}/\d{2}/\d{4}$)");
    const QDate d = QDate::fromString(texto, "dd/MM/yyyy");
    if (!forma.match(texto).hasMatch() || !d.isValid())
        throw PedidoInvalido(400, "Dia inválido: informe uma data existente no formato dd/mm/aaaa");
    return double(kDiaZero.daysTo(d));
}

Relogio LeRelogio(Sessao& sessao) {
    db::Query q = sessao.NovaConsulta(consultas::Relogio());
    sessao.Abre(q);
    // Both values come from one row, so midnight cannot pass between them; the floor leaves hoje a
    // whole day count.
    return {q.fieldByName("agora").asDateTime(), std::floor(q.fieldByName("hoje").asDateTime())};
}

}  // namespace supervisor
