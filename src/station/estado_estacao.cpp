/*
 * Keeps the station's row current by trying an update first and inserting when no row was there.
 * Registra stores the state and writes at once, and it also starts or stops the timer whose pulses
 * repeat the write. CaixaAtendida touches nothing but an atomic time stamp, which the next write
 * picks up. Database failures end inside Escreve, which remembers them to log one line per
 * episode.
 */
#include "station/estado_estacao.h"

#include <QDateTime>
#include <QSysInfo>
#include <exception>

#include "platform/db/query.h"
#include "platform/version/version.h"
#include "station/consultas.h"

namespace {

// Day 0 of the station's day counts.
const QDateTime kDiaZero(QDate(1899, 12, 30), QTime(0, 0));

// Whole days since day 0 plus the local clock time as a fraction of a day: 1 January 1900 at 06:00
// gives 2.25.
double DiasDe(qint64 msDesdeEpoca) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msDesdeEpoca);
    return double(kDiaZero.date().daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

const char* EstadoEstacao::Texto(Estado estado) {
    switch (estado) {
        case Estado::Executando: return "running";
        case Estado::Parada: return "stopped";
        case Estado::Falhando: return "failing";
        case Estado::Reiniciando: return "restarting";
        case Estado::Suspensa: return "suspended";
    }
    return "stopped";
}

std::string EstadoEstacao::Versao() {
    return version::text();
}

EstadoEstacao::EstadoEstacao(std::function<void(const std::string&)> log, QObject* parent,
                             int intervaloMs)
    : QObject(parent), log_(std::move(log)) {
    // Sets the interval without starting the timer; Registra starts it.
    pulso_.setInterval(intervaloMs);
    connect(&pulso_, &QTimer::timeout, this, [this] { Pulso(); });
}

void EstadoEstacao::Registra(Estado estado, double linha, const std::string& estacao) {
    estado_ = estado;
    linha_ = linha;
    estacao_ = estacao;
    if (estado == Estado::Executando)
        pulso_.start();
    else
        pulso_.stop();
    // Comes after the fields are stored, because Escreve reads the state, line and workstation
    // from them.
    Escreve();
}

void EstadoEstacao::CaixaAtendida() {
    ultimaCaixaMs_ = QDateTime::currentMSecsSinceEpoch();
}

void EstadoEstacao::Pulso() {
    if (estado_ == Estado::Executando) Escreve();
}

bool EstadoEstacao::Escreve() {
    try {
        db::Query q;
        auto liga = [this, &q](const std::string& sql) {
            q.setSql(sql);
            q.param("estacao").setAsString(estacao_);
            q.param("id_linha_producao").setAsFloat(linha_);
            q.param("estado").setAsString(Texto(estado_));
            db::Param& ultima = q.param("ultima_caixa");
            ultima.setDataType(db::DataType::DateTime);
            // The atomic is read once, so the test and the stored time agree. Before the first box
            // the parameter keeps its type and gets no value.
            if (const qint64 ms = ultimaCaixaMs_; ms > 0) ultima.setAsDateTime(DiasDe(ms));
            q.param("nome_host").setAsString(QSysInfo::machineHostName().left(100).toStdString());
            q.param("versao").setAsString(Versao());
        };
        liga(consultas::AtualizaEstadoEstacao());
        q.execSql();
        // No row changed means this workstation and line have none yet, so the same values are
        // bound again for the insert.
        if (q.rowsAffected() == 0) {
            liga(consultas::InsereEstadoEstacao());
            q.execSql();
        }
        if (falhando_) log_("Estado da estação registrado novamente");
        falhando_ = false;
        return true;
    } catch (const std::exception& e) {
        // Once per episode: a database without the table would otherwise fill the log.
        if (!falhando_)
            log_(std::string("Estado da estação não registrado (a estação segue produzindo): ") +
                 e.what());
        falhando_ = true;
        return false;
    }
}
