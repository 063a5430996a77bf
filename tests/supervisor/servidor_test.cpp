// The server under bad clients and a database that goes away: the token, a flood from one client,
// too many or idle connections, a client that never reads, the server database stopped and started.
#include "supervisor/servidor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "planta.h"

namespace {

using planta::Pede;

class Servidor : public ::testing::Test {
  protected:
    void SetUp() override {
        caminho = planta::ArquivoVazio(dir);
        origem.arquivo = caminho;
    }
    std::unique_ptr<planta::Supervisor> Sobe(supervisor::Opcoes o) {
        return std::make_unique<planta::Supervisor>(origem, o);
    }
    QTemporaryDir dir;
    std::string caminho;
    supervisor::Origem origem;
};

TEST_F(Servidor, WithATokenEveryRequestMustCarryIt) {
    supervisor::Opcoes o;
    o.token = "s3gr3do";
    auto s = Sobe(o);
    for (const char* caminho : {"/", "/app.js", "/chart.js", "/api/lines", "/api/nada", "/x"}) {
        const planta::Resposta r = Pede(s->porta(), caminho);
        EXPECT_EQ(r.status, 401) << caminho;
        EXPECT_EQ(planta::Pede(s->porta(), caminho, "X-Korav-Token: errado\r\n").status, 401);
        EXPECT_EQ(planta::Pede(s->porta(), std::string(caminho) + "?token=s3gr3", "").status, 401);
        EXPECT_EQ(r.corpo.indexOf("s3gr3do"), -1);
    }
    EXPECT_EQ(Pede(s->porta(), "/api/lines", "X-Korav-Token: s3gr3do\r\n").status, 200);
    EXPECT_EQ(Pede(s->porta(), "/api/lines", "Authorization: Bearer s3gr3do\r\n").status, 200);
    EXPECT_EQ(Pede(s->porta(), "/api/lines?token=s3gr3do").status, 200);
    EXPECT_EQ(Pede(s->porta(), "/api/nada", "X-Korav-Token: s3gr3do\r\n").status, 404);
    // The page opened with the token leaves it as a cookie its own requests carry.
    planta::Resposta pagina = Pede(s->porta(), "/?token=s3gr3do");
    EXPECT_EQ(pagina.status, 200);
    const std::string cookie = pagina.cabecalhos["set-cookie"];
    EXPECT_EQ(cookie.rfind("korav_token=s3gr3do;", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_EQ(Pede(s->porta(), "/api/lines", "Cookie: a=b; korav_token=s3gr3do\r\n").status, 200);
    EXPECT_EQ(Pede(s->porta(), "/api/lines", "Cookie: korav_token=outro\r\n").status, 401);
}

TEST_F(Servidor, AFloodFromOneClientGets429AndTheClientIsServedAgainAfterAPause) {
    supervisor::Opcoes o;
    o.pedidosPorSegundo = 20;
    auto s = Sobe(o);
    int servidos = 0, recusados = 0, outros = 0;
    QElapsedTimer t;
    t.start();
    // As fast as this machine lets one client ask, until the server refuses a few.
    while (recusados < 10 && t.elapsed() < 10000) {
        const int status = Pede(s->porta(), "/api/nada").status;
        status == 404 ? ++servidos : status == 429 ? ++recusados : ++outros;
    }
    EXPECT_EQ(outros, 0);
    EXPECT_EQ(recusados, 10);
    // A burst of 40, then 20 a second.
    EXPECT_LE(servidos, 40 + 20 * (t.elapsed() / 1000.0 + 1));
    QTest::qWait(1200);
    EXPECT_EQ(Pede(s->porta(), "/api/nada").status, 404);
}

TEST_F(Servidor, ConnectionsAreBoundedAndIdleOnesClosed) {
    supervisor::Opcoes o;
    o.conexoesMaximas = 8;
    o.ociosaMs = 400;
    auto s = Sobe(o);
    std::vector<std::unique_ptr<QTcpSocket>> mudos;
    for (int i = 0; i < 12; ++i) {
        mudos.push_back(std::make_unique<QTcpSocket>());
        mudos.back()->connectToHost(QHostAddress::LocalHost, s->porta());
        ASSERT_TRUE(mudos.back()->waitForConnected(2000));
    }
    // Past the bound the server closes at once; the others are closed when idle.
    auto fechadas = [&] {
        int n = 0;
        for (auto& m : mudos) {
            m->waitForReadyRead(10);
            if (m->state() != QAbstractSocket::ConnectedState) ++n;
        }
        return n;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return fechadas() >= 4; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fechadas() == 12; }, 5000));
    EXPECT_EQ(Pede(s->porta(), "/api/nada").status, 404);
}

TEST_F(Servidor, AClientThatNeverReadsIsDroppedBeforeItsAnswersPileUp) {
    // A large file in place of Chart.js: each answer is a megabyte.
    QFile grande(dir.filePath("grande.js"));
    ASSERT_TRUE(grande.open(QIODevice::WriteOnly));
    grande.write(QByteArray(1 << 20, 'x'));
    grande.close();
    supervisor::Opcoes o;
    o.pedidosPorSegundo = 0;
    o.chartJs = grande.fileName().toStdString();
    auto s = Sobe(o);
    QTcpSocket s1;
    s1.setReadBufferSize(4096);  // Qt reads no more than this: the kernel's buffers fill
    s1.connectToHost(QHostAddress::LocalHost, s->porta());
    ASSERT_TRUE(s1.waitForConnected(2000));
    QByteArray pedidos;
    for (int i = 0; i < 64; ++i) pedidos += "GET /chart.js HTTP/1.1\r\nHost: x\r\n\r\n";
    s1.write(pedidos);
    s1.flush();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            s1.waitForReadyRead(20);
            return s1.state() != QAbstractSocket::ConnectedState;
        },
        15000));
    // Others are served meanwhile and after.
    EXPECT_EQ(Pede(s->porta(), "/api/lines").status, 200);
}

// The server database stopped under the supervisor and started again.
TEST(ServidorPg, ADatabaseThatGoesAwayGets503AndTheAnswersComeBackByThemselves) {
    support::PgServer* pg = support::PgErp::server();
    if (!pg) GTEST_SKIP() << "PostgreSQL or its ODBC driver is not installed";
    db::Database escritor("SUPERVISOR_TESTE");
    supervisor::Origem origem;
    origem.servidor = {support::PgErp::connect(escritor, "postgres", false), pg->password()};
    planta::Preenche("SUPERVISOR_TESTE", planta::Agora("SUPERVISOR_TESTE"));
    escritor.close();
    supervisor::Opcoes semRitmo;
    semRitmo.pedidosPorSegundo = 0;  // the test asks again and again while the server is away
    planta::Supervisor s(origem, semRitmo);
    ASSERT_EQ(Pede(s.porta(), "/api/lines").status, 200);

    pg->stop("immediate");
    const planta::Resposta fora = Pede(s.porta(), "/api/lines");
    EXPECT_EQ(fora.status, 503);
    EXPECT_TRUE(QJsonDocument::fromJson(fora.corpo)["erro"].toString().startsWith(
        QString::fromUtf8("Banco de dados indisponível")));
    EXPECT_EQ(fora.corpo.indexOf(QByteArray::fromStdString(pg->password())), -1);
    // While it is away the answers are quick and the same.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Pede(s.porta(), "/api/lines").status, 503);
    EXPECT_LT(t.elapsed(), 3000);

    pg->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Pede(s.porta(), "/api/lines").status == 200; }, 20000));
    const QJsonObject r = QJsonDocument::fromJson(Pede(s.porta(), "/api/lines").corpo).object();
    EXPECT_EQ(r["linhas"].toArray().size(), 2);
}

}  // namespace
