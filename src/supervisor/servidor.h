#pragma once
// The supervisor's web server on Qt HTTP Server: the page (static files in a Qt resource, Chart.js
// from the file Debian installs) and the JSON API, every request checked for the token when one is
// set. It stays small under a flood: per client a bounded rate (429 past it), a bounded number of
// connections, idle connections closed, and a client that never reads its answers dropped before
// they pile up.
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <memory>
#include <string>

#include "supervisor/rotas.h"
#include "supervisor/sessao.h"

namespace supervisor {

struct Opcoes {
    std::string token;             // supervisor/token; empty: no token asked
    double pedidosPorSegundo = 20;  // supervisor/requests_per_second per client; 0: no limit
    int conexoesMaximas = 64;
    int ociosaMs = 30000;           // a connection with no request this long is closed
    std::string chartJs = "/usr/share/javascript/chart.js/chart.min.js";
};

class Servidor : public QAbstractHttpServer {
  public:
    Servidor(Sessao& sessao, Opcoes opcoes, QObject* parent = nullptr);
    ~Servidor() override;
    // Listens on host:port (port 0: a free one); the port, or 0 when it cannot listen.
    quint16 Escuta(const QHostAddress& endereco, quint16 porta);

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    struct Resposta {
        Resposta(int s, QByteArray c, QByteArray t = "application/json; charset=utf-8")
            : status(s), corpo(std::move(c)), tipo(std::move(t)) {}
        int status;
        QByteArray corpo;
        QByteArray tipo;
        QByteArray cookie;  // Set-Cookie, when the page was opened with the token in its address
    };
    Resposta Atende(const QHttpServerRequest& request);
    bool Autorizado(const QHttpServerRequest& request) const;
    bool DentroDoRitmo(const QHostAddress& cliente);
    class Escuta_;
    Sessao& sessao_;
    Opcoes opcoes_;
    struct Balde {
        double fichas = 0;
        QElapsedTimer relogio;
    };
    QHash<QString, Balde> baldes_;
    QByteArray chartJs_;
    DiaAcumulado acumulado_;
};

}  // namespace supervisor
