#include "supervisor/sessao.h"

#include <sqlite3.h>

#include "erp/erp.h"
#include "platform/settings/settings.h"

namespace supervisor {

namespace {

// How long a database that did not answer is left alone before a request tries it again.
constexpr std::chrono::seconds kPausaAposFalha{3};

}  // namespace

Origem Origem::DasConfiguracoes() {
    Origem o;
    o.servidor.connection = settings::databaseOdbc();
    if (!o.servidor.connection.empty())
        o.servidor.password = settings::databasePassword();
    else
        o.arquivo = settings::databaseFile();
    return o;
}

Sessao::Sessao(Origem origem) : origem_(std::move(origem)) {
    if (!origem_.servidor.connection.empty()) {
        banco_.setServer(origem_.servidor);
        // Every transaction of the session is read-only, so no statement of it can write, even
        // one of the ERP's routines.
        banco_.setAfterConnect([](db::Database& d) {
            auto* odbc = dynamic_cast<db::OdbcBackend*>(d.server());
            if (odbc && odbc->kind() == db::ServerKind::PostgreSQL)
                odbc->executeNative("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
        });
    }
}

Sessao::~Sessao() {
    sqlite3* h = banco_.handle();
    banco_.close();
    if (origem_.servidor.connection.empty()) erp::closeDatabase(h);
}

std::string Sessao::Descricao() const {
    if (!origem_.servidor.connection.empty())
        return "servidor " + db::withoutPassword(origem_.servidor.connection);
    return "arquivo " + origem_.arquivo;
}

void Sessao::Conecta() {
    if (banco_.connected()) return;
    if (falhou_ && std::chrono::steady_clock::now() - ultimaFalha_ < kPausaAposFalha)
        throw Indisponivel(motivo_);
    try {
        if (!origem_.servidor.connection.empty()) {
            banco_.open();
        } else {
            if (origem_.arquivo.empty())
                throw db::Error("nenhum banco configurado (database/file ou database/odbc)");
            sqlite3* h = erp::openDatabase(origem_.arquivo);
            // The engine refuses every write on this connection.
            if (sqlite3_exec(h, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
                std::string msg = sqlite3_errmsg(h);
                erp::closeDatabase(h);
                throw db::Error(msg);
            }
            banco_.adopt(h);
        }
        falhou_ = false;
    } catch (const std::exception& e) {
        falhou_ = true;
        ultimaFalha_ = std::chrono::steady_clock::now();
        motivo_ = e.what();
        throw Indisponivel(motivo_);
    }
}

db::Query Sessao::NovaConsulta(const std::string& sql) const {
    db::Query q(kBanco);
    q.setSql(sql);
    return q;
}

void Sessao::Abre(db::Query& q) {
    Conecta();
    try {
        q.open();
    } catch (const std::exception& e) {
        if (!banco_.connected()) {
            // The server went away: the next requests get this answer until the pause ends.
            falhou_ = true;
            ultimaFalha_ = std::chrono::steady_clock::now();
            motivo_ = e.what();
        }
        throw Indisponivel(e.what());
    }
}

}  // namespace supervisor
