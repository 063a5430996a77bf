/*
 * Answers GET requests for the supervisor's page and its JSON API. Escuta opens a listener whose
 * connections are capped and timed, and hands it to Qt, which then calls handleRequest for each
 * parsed request. Atende turns the request into a Resposta: it passes the rate limit, the token
 * check and the method check before it looks at the path, and it turns exceptions from the API
 * functions into JSON error answers. handleRequest then writes the status, headers and body to the
 * socket. The rate buckets, the Chart.js text and acumulado_ belong to the Servidor and last from
 * one request to the next.
 */
#include "supervisor/servidor.h"

#include <unistd.h>

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

#include "supervisor/rotas.h"

namespace supervisor {

namespace {

// Answers a client has not read yet: past this it is not reading, and it is dropped.
constexpr qint64 kMaximoNaoLido = 1 << 20;
constexpr int kMaximoClientes = 1024;  // rate buckets kept; full ones go first

QByteArray Json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray Erro(const std::string& mensagem) {
    return Json({{"erro", QString::fromStdString(mensagem)}});
}

QByteArray Recurso(const QString& nome) {
    QFile f(":/web/" + nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares in time that does not depend on where the texts differ.
bool Iguais(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    // Differences are gathered in d with no early exit; the size check above keeps b[i] in range.
    for (qsizetype i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

// The value is percent-decoded because Atende encodes it when it sets the cookie: a token "a;b"
// travels as "a%3Bb", so the split on ';' does not cut it. Without such a cookie the result is
// empty, which Autorizado treats as no token given.
QByteArray CookieDoToken(const QHttpServerRequest& r) {
    for (const QByteArray& parte : r.value("Cookie").split(';')) {
        const QByteArray p = parte.trimmed();
        if (p.startsWith("korav_token=")) return QByteArray::fromPercentEncoding(p.mid(12));
    }
    return {};
}

}  // namespace

// Accepts a bounded number of connections and closes those left idle.
class Servidor::Escuta_ : public QTcpServer {
  public:
    Escuta_(const Opcoes& o, QObject* parent) : QTcpServer(parent), opcoes_(o) {}

  protected:
    void incomingConnection(qintptr descritor) override {
        // At the limit the raw descriptor is closed here, before a QTcpSocket exists to own it.
        if (vivas_ >= opcoes_.conexoesMaximas) {
            ::close(int(descritor));
            return;
        }
        auto* s = new QTcpSocket(this);
        if (!s->setSocketDescriptor(descritor)) {
            delete s;
            return;
        }
        // Counted only once the socket has taken its descriptor: the failure path above deletes s
        // before destroyed is connected, so each increment is matched by one decrement.
        ++vivas_;
        connect(s, &QObject::destroyed, this, [this] { --vivas_; });
        auto* ociosa = new QTimer(s);
        ociosa->setSingleShot(true);
        ociosa->setInterval(opcoes_.ociosaMs);
        connect(ociosa, &QTimer::timeout, s, [s] { s->abort(); });
        // Traffic in either direction restarts the countdown, so a long answer still being sent in
        // pieces is not cut off. The overload without arguments keeps the interval set above.
        connect(s, &QTcpSocket::readyRead, ociosa, qOverload<>(&QTimer::start));
        connect(s, &QTcpSocket::bytesWritten, ociosa, qOverload<>(&QTimer::start));
        ociosa->start();
        // This override replaces Qt's own handling, so the socket has to be queued here or the
        // HTTP server would never receive it.
        addPendingConnection(s);
    }

  private:
    // Refers to the Servidor's own options, which must stay in place while this listener takes
    // connections.
    const Opcoes& opcoes_;
    int vivas_ = 0;
};

// Chart.js is read once, here. If the file cannot be read, chartJs_ stays empty and Atende answers
// 404 for it until a new Servidor is built. The session is held by reference and must outlive this
// object.
Servidor::Servidor(Sessao& sessao, Opcoes opcoes, QObject* parent)
    : QAbstractHttpServer(parent), sessao_(sessao), opcoes_(std::move(opcoes)) {
    QFile chart(QString::fromStdString(opcoes_.chartJs));
    if (chart.open(QIODevice::ReadOnly)) chartJs_ = chart.readAll();
}

Servidor::~Servidor() = default;

quint16 Servidor::Escuta(const QHostAddress& endereco, quint16 porta) {
    auto* escuta = new Escuta_(opcoes_, this);
    if (!escuta->listen(endereco, porta)) {
        delete escuta;
        return 0;
    }
    // Qt expects a server that is already listening, so bind comes after listen has succeeded.
    bind(escuta);
    return escuta->serverPort();
}

// The first non-empty source decides, in the order own header, Bearer, query, cookie: a wrong
// header is not rescued by a right cookie. When none is given, the empty text fails the size check
// in Iguais.
bool Servidor::Autorizado(const QHttpServerRequest& r) const {
    if (opcoes_.token.empty()) return true;
    const QByteArray esperado = QByteArray::fromStdString(opcoes_.token);
    QByteArray dado = r.value("X-Korav-Token");
    const QByteArray autorizacao = r.value("Authorization");
    if (dado.isEmpty() && autorizacao.startsWith("Bearer ")) dado = autorizacao.mid(7).trimmed();
    if (dado.isEmpty()) dado = r.query().queryItemValue("token", QUrl::FullyDecoded).toUtf8();
    if (dado.isEmpty()) dado = CookieDoToken(r);
    return Iguais(dado, esperado);
}

// A token bucket per client address, refilled by the time since its last request. At 20 requests
// per second the bucket holds max(10, 40) = 40, and 500 ms give back 10; at 2 per second it holds
// 10, so a page can still load its files in one burst.
bool Servidor::DentroDoRitmo(const QHostAddress& cliente) {
    if (opcoes_.pedidosPorSegundo <= 0) return true;
    const double capacidade = std::max(10.0, 2 * opcoes_.pedidosPorSegundo);
    // Clearing forgets every client, so each starts again with a full bucket. It must come before
    // the reference b is taken, which it would leave dangling.
    if (baldes_.size() > kMaximoClientes) baldes_.clear();  // a flood from many addresses
    Balde& b = baldes_[cliente.toString()];
    if (!b.relogio.isValid()) {
        b.relogio.start();
        b.fichas = capacidade;
    } else {
        b.fichas = std::min(capacidade, b.fichas + b.relogio.restart() / 1000.0 *
                                                       opcoes_.pedidosPorSegundo);
    }
    if (b.fichas < 1) return false;
    b.fichas -= 1;
    return true;
}

Servidor::Resposta Servidor::Atende(const QHttpServerRequest& r) {
    // The rate is checked before the token, so requests with a wrong token use up the bucket too.
    if (!DentroDoRitmo(r.remoteAddress()))
        return {429, Erro("Pedidos demais: aguarde um instante")};
    if (!Autorizado(r)) return {401, Erro("Acesso negado: informe o token do supervisor")};
    if (r.method() != QHttpServerRequest::Method::Get)
        return {405, Erro("Método não permitido: use GET")};

    const QString caminho = r.url().path();
    // Empty parts are dropped, so "/api/lines/7/boxes" gives four parts with the line in
    // partes[2], and a trailing slash changes nothing.
    const QStringList partes = caminho.split('/', Qt::SkipEmptyParts);
    try {
        if (caminho == "/" || caminho == "/index.html") {
            Resposta p{200, Recurso("index.html"), "text/html; charset=utf-8"};
            // Opened with the token in its address: the page's own requests carry it as a cookie.
            if (!opcoes_.token.empty() && r.query().hasQueryItem("token"))
                p.cookie = "korav_token=" + QByteArray::fromStdString(opcoes_.token).toPercentEncoding() +
                           "; Path=/; HttpOnly; SameSite=Strict";
            return p;
        }
        if (caminho == "/app.js")
            return {200, Recurso("app.js"), "text/javascript; charset=utf-8"};
        if (caminho == "/style.css") return {200, Recurso("style.css"), "text/css; charset=utf-8"};
        if (caminho == "/chart.js") {
            if (chartJs_.isEmpty())
                return {404, Erro("Chart.js não está instalado (pacote libjs-chart.js)")};
            return {200, chartJs_, "text/javascript; charset=utf-8"};
        }
        // value(0) gives an empty string when the path has no parts, where an index would be out
        // of range.
        if (partes.value(0) == "api") {
            if (partes.size() == 2 && partes[1] == "lines") return {200, Json(Linhas(sessao_, acumulado_))};
            if (partes.size() == 4 && partes[1] == "lines" && partes[3] == "boxes")
                return {200, Json(CaixasDaLinha(sessao_, partes[2], r.query()))};
            if (partes.size() == 4 && partes[1] == "lines" && partes[3] == "lots")
                return {200, Json(LotesDaLinha(sessao_, partes[2]))};
            if (partes.size() == 2 && partes[1] == "errors")
                return {200, Json(ErrosDoDia(sessao_, r.query()))};
        }
        return {404, Erro("Caminho desconhecido")};
    } catch (const PedidoInvalido& e) {
        return {e.status(), Erro(e.what())};
    } catch (const Indisponivel& e) {
        return {503, Erro(std::string("Banco de dados indisponível: ") + e.what())};
    } catch (const std::exception& e) {
        return {500, Erro(std::string("Erro ao atender o pedido: ") + e.what())};
    }
}

bool Servidor::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Checked before Atende, so a client that leaves over 1048576 bytes unread costs no further
    // query. Returning true tells Qt that the request is dealt with.
    if (socket->bytesToWrite() > kMaximoNaoLido) {
        socket->abort();
        return true;
    }
    const Resposta r = Atende(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(r.status));
    responder.writeHeader("Content-Type", r.tipo);
    // The size is in bytes, not characters, and tells the client where the body ends on a
    // connection that stays open.
    responder.writeHeader("Content-Length", QByteArray::number(r.corpo.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    // The page runs only its own script and style: markup in the data could run nothing.
    responder.writeHeader("Content-Security-Policy",
                          "default-src 'self'; img-src 'self' data:; object-src 'none'; "
                          "frame-ancestors 'none'");
    if (r.status == 401) responder.writeHeader("WWW-Authenticate", "Bearer");
    if (r.status == 429) responder.writeHeader("Retry-After", "1");
    if (!r.cookie.isEmpty()) responder.writeHeader("Set-Cookie", r.cookie);
    responder.writeBody(r.corpo);
    return true;
}

void Servidor::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket).write(Erro("Caminho desconhecido"), "application/json",
                                         QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace supervisor
