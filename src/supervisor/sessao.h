#pragma once
// The supervisor's own session on the ERP database: the embedded file or the server the settings
// name, as the host opens them, made read-only as it connects, so the supervisor never writes the
// ERP's tables. A database that goes away is tried again on a later request, never more than
// once every few seconds, so a plant without its database gets quick answers.
#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/db/odbc.h"
#include "platform/db/query.h"

namespace supervisor {

// The database could not be reached (or answered with an error): the request gets a 503.
class Indisponivel : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Origem {
    std::string arquivo;         // the embedded database file, or
    db::ServerConnection servidor;  // a server (connection non-empty)
    // From the settings, as korav-host takes them: database/odbc, else database/file.
    static Origem DasConfiguracoes();
};

class Sessao {
  public:
    static constexpr const char* kBanco = "KORAV_SUPERVISOR";

    explicit Sessao(Origem origem);
    ~Sessao();
    Sessao(const Sessao&) = delete;
    Sessao& operator=(const Sessao&) = delete;

    // A query on the session's database; run it through Abre.
    db::Query NovaConsulta(const std::string& sql) const;
    // Opens the query, connecting first when needed; raises Indisponivel.
    void Abre(db::Query& q);
    db::Database& banco() { return banco_; }
    // What the session is on, for the program's first line (never the password).
    std::string Descricao() const;

  private:
    void Conecta();
    Origem origem_;
    db::Database banco_{kBanco};
    std::chrono::steady_clock::time_point ultimaFalha_{};
    bool falhou_ = false;
    std::string motivo_;
};

}  // namespace supervisor
