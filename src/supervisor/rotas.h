#pragma once
// The supervisor's routes: each parses its request, binds its values, runs its statements
// (consultas.h) and answers JSON. A bad id, day or limit raises PedidoInvalido; a database that
// does not answer, Indisponivel (sessao.h).
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>
#include <map>
#include <stdexcept>

#include "supervisor/sessao.h"

namespace supervisor {

class PedidoInvalido : public std::runtime_error {
  public:
    PedidoInvalido(int status, const std::string& mensagem)
        : std::runtime_error(mensagem), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// The day's totals per line up to a while ago, kept between requests: station rows are written
// with the server's clock and never come later with an older time, so each request reads only the
// last minutes' rows, and the kept part grows by the minute that passed.
struct TotaisDaLinha {
    double registradas = 0, rejeitadas = 0, quilos = 0, recentes = 0, ultima = 0;
    std::map<QString, double> erros;
    void Soma(const TotaisDaLinha& outro);
};
struct DiaAcumulado {
    double dia = -1;     // the day kept, or none
    double ate = 0;      // rows before this are in porLinha
    std::map<double, TotaisDaLinha> porLinha;
};

// GET /api/lines
QJsonObject Linhas(Sessao& sessao, DiaAcumulado& acumulado);
// GET /api/lines/{id}/boxes?limit=N
QJsonObject CaixasDaLinha(Sessao& sessao, const QString& id, const QUrlQuery& consulta);
// GET /api/lines/{id}/lots
QJsonObject LotesDaLinha(Sessao& sessao, const QString& id);
// GET /api/errors?day=dd/mm/yyyy
QJsonObject ErrosDoDia(Sessao& sessao, const QUrlQuery& consulta);

// Shared by the routes: the server's clock, dates as the station writes them.
struct Relogio {
    double agora = 0;
    double hoje = 0;
};
Relogio LeRelogio(Sessao& sessao);
QString TextoDataHora(double dias);  // dd/mm/yyyy hh:mm:ss
QString TextoData(double dias);      // dd/mm/yyyy
// dd/mm/yyyy as a day count; PedidoInvalido (400) when it is no such day.
double DiaDoTexto(const QString& texto);

}  // namespace supervisor
