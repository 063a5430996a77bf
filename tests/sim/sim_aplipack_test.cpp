// The Aplipack server simulator run as the demo runs it, with the test playing the station: a
// client socket that takes the messages and, where a test asks, leaves the station rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "erp/erp.h"

namespace {

// The station's client socket: connects to the simulator, and again after each drop, and keeps
// what every connection received.
class EstacaoFalsa {
  public:
    using AoReceber = std::function<void(const QByteArray&)>;
    explicit EstacaoFalsa(AoReceber aoReceber = {}) : aoReceber_(std::move(aoReceber)) {}
    void conecta(quint16 porta) {
        porta_ = porta;
        novaConexao();
    }
    std::vector<QByteArray> conexoes;  // the bytes of each connection, in order
    int fechaAposLeituras = 0;         // the station closes its first connection after N reads

  private:
    void novaConexao() {
        socket_ = std::make_unique<QTcpSocket>();
        QTcpSocket* s = socket_.get();
        QObject::connect(s, &QTcpSocket::connected, [this] { conexoes.emplace_back(); });
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
            const QByteArray bytes = s->readAll();
            conexoes.back() += bytes;
            if (aoReceber_) aoReceber_(bytes);
            if (conexoes.size() == 1 && --fechaAposLeituras == 0) s->disconnectFromHost();
        });
        // A dropped or refused connection is tried again shortly, as the station does.
        auto deNovo = [this] {
            QTimer::singleShot(100, [this] {
                socket_.release()->deleteLater();
                novaConexao();
            });
        };
        QObject::connect(s, &QTcpSocket::disconnected, deNovo);
        QObject::connect(s, &QTcpSocket::errorOccurred, [s, deNovo](QAbstractSocket::SocketError) {
            if (s->state() == QAbstractSocket::UnconnectedState) deNovo();
        });
        s->connectToHost(QHostAddress::LocalHost, porta_);
    }

    AoReceber aoReceber_;
    quint16 porta_ = 0;
    std::unique_ptr<QTcpSocket> socket_;
};

struct Saida {
    int codigo = -1;
    QString texto, avisos;
};

// Runs korav-sim aplipack on a free port, connects the station once it listens, and serves the
// sockets until the simulator ends.
Saida roda(EstacaoFalsa& estacao, const QStringList& argumentos) {
    QProcess sim;
    sim.start(KORAV_SIM, QStringList{"aplipack", "--port", "0"} + argumentos);
    Saida saida;
    QElapsedTimer relogio;
    relogio.start();
    const QRegularExpression escuta("listening on [^:]+:(\\d+)");
    bool conectou = false;
    while (sim.state() != QProcess::NotRunning && relogio.elapsed() < 60000) {
        sim.waitForFinished(10);
        QCoreApplication::processEvents();
        saida.avisos += QString::fromUtf8(sim.readAllStandardError());
        const auto m = escuta.match(saida.avisos);
        if (!conectou && m.hasMatch()) {
            estacao.conecta(quint16(m.captured(1).toUInt()));
            conectou = true;
        }
    }
    if (sim.state() != QProcess::NotRunning) {
        sim.kill();
        sim.waitForFinished();
        ADD_FAILURE() << "korav-sim did not end";
    }
    saida.codigo = sim.exitCode();
    saida.texto = QString::fromUtf8(sim.readAllStandardOutput());
    saida.avisos += QString::fromUtf8(sim.readAllStandardError());
    return saida;
}

// Messages are 25 characters each; a read may carry more than one.
std::vector<std::string> mensagens(const QByteArray& bytes) {
    std::vector<std::string> out;
    for (qsizetype i = 0; i + 25 <= bytes.size(); i += 25)
        out.push_back(bytes.mid(i, 25).toStdString());
    return out;
}

class Banco {
  public:
    explicit Banco(const std::string& arquivo) {
        sqlite3_open(arquivo.c_str(), &db_);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Banco() { sqlite3_close(db_); }
    long long numero(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
        const long long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
    // A station row as the station writes it.
    void linha(const std::string& stringPlc, const std::string& mensagem) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_,
                           "insert into korav_pcp__producao_automatica (id_producao_automatica, "
                           "id_linha_producao, string_plc, mensagem_erro) select "
                           "max(id_producao_automatica) + 1, 2, ?1, ?2 from "
                           "korav_pcp__producao_automatica",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, stringPlc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, mensagem.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
    }

  private:
    sqlite3* db_ = nullptr;
};

struct SimAplipackDemo : ::testing::Test {
    QTemporaryDir pasta;
    std::string arquivo = pasta.filePath("demo.db").toStdString();
    void SetUp() override { erp::createDatabase(arquivo, "SENHADEMO1"); }
};

// Messages made from the demo plant: the fixed layout, fresh pre-labels for the good boxes and
// one of each fault; with nobody writing rows, every box ends without one.
TEST_F(SimAplipackDemo, MakesGoodAndFaultyBoxesInTheAplipackLayout) {
    EstacaoFalsa estacao;
    const Saida saida = roda(estacao, {"--db", QString::fromStdString(arquivo), "--boxes", "8",
                                       "--interval", "50", "--row-wait", "0.2"});
    EXPECT_EQ(saida.codigo, 1) << saida.texto.toStdString() << saida.avisos.toStdString();
    EXPECT_TRUE(saida.texto.endsWith(
        "summary: 8 boxes, 0 booked, rejected by code: none, 8 without a row\n"))
        << saida.texto.toStdString();
    ASSERT_EQ(estacao.conexoes.size(), 1u);
    const std::vector<std::string> caixas = mensagens(estacao.conexoes[0]);
    ASSERT_EQ(caixas.size(), 8u) << estacao.conexoes[0].toStdString();

    Banco db(arquivo);
    // 1-2 "AP", 3-9 id_alfa, blank, 11-16 product, 17-19 pieces, blank, 21-25 kilograms.
    const QRegularExpression layout(
        "^AP([A-Z0-9]{7}) (\\d{6})(\\d{3}) (\\d\\.\\d{3}|\\d\\d\\.\\d\\d)$");
    const QRegularExpression naoLido("^APNO LEIDO(\\d{6})(\\d{3}) (\\d\\d\\.\\d\\d)$");
    std::set<std::string> frescas;
    int boas = 0, usadas = 0, desconhecidas = 0, naoLidas = 0, pesadas = 0;
    for (size_t i = 0; i < caixas.size(); ++i) {
        const std::string& c = caixas[i];
        SCOPED_TRACE(c);
        EXPECT_TRUE(saida.texto.contains(QString::fromStdString(
            "box " + std::to_string(i + 1) + ": " + c + " -> (no station row)\n")));
        if (i) {
            EXPECT_NE(c, caixas[i - 1]) << "the station ignores a message equal to the last one";
        }
        if (naoLido.match(QString::fromStdString(c)).hasMatch()) {
            ++naoLidas;
            continue;
        }
        const auto m = layout.match(QString::fromStdString(c));
        ASSERT_TRUE(m.hasMatch());
        EXPECT_EQ(m.captured(2), "100205");
        const std::string alfa = m.captured(1).toStdString();
        const long long pre = db.numero(
            "select id_pre_etiqueta from korav_pcp__pre_etiqueta where id_alfa = '" + alfa + "'");
        if (pre < 0) {
            ++desconhecidas;
            continue;
        }
        EXPECT_EQ(db.numero("select id_linha_producao from korav_pcp__pre_etiqueta where "
                            "id_pre_etiqueta = " +
                            std::to_string(pre)),
                  2);
        if (db.numero("select count(*) from korav_pcp__producao_automatica where "
                      "id_pre_etiqueta = " +
                      std::to_string(pre) + " and id_lote_entrada is not null") > 0) {
            ++usadas;
            continue;
        }
        EXPECT_TRUE(frescas.insert(alfa).second) << "a fresh pre-label is used once per run";
        // Product 100205 takes 14-34 kg net; six pieces weigh 0.91 kg of carton and film.
        const double kg = m.captured(4).toDouble();
        if (kg > 34.91) {
            ++pesadas;
        } else {
            EXPECT_GE(kg, 14.91);
            ++boas;
        }
        if (i == 0) {
            EXPECT_EQ(boas, 1) << "the run starts with a good box";
        }
    }
    EXPECT_EQ(boas, 4);
    EXPECT_EQ(usadas, 1);
    EXPECT_EQ(desconhecidas, 1);
    EXPECT_EQ(naoLidas, 1);
    EXPECT_EQ(pesadas, 1);
}

// Each box is judged by the rows the station left after it was sent: the reading string the
// station built (the pre-label's id at 10-19), or the message itself when the box failed first.
TEST_F(SimAplipackDemo, JudgesEachBoxByItsStationRows) {
    const std::string boa = "APE200011 100205006 19.53";
    const std::string inexistente = "APZ999999 100205006 19.40";
    const std::string semLinha = "APE200012 100205006 19.57";
    auto banco = std::make_shared<Banco>(arquivo);
    EstacaoFalsa estacao([&, banco](const QByteArray& bytes) {
        const std::string m = bytes.toStdString();
        if (m == boa) {
            banco->linha("0001002050000020011R1006%19530g", "Gerado Lote Entrada");
            banco->linha("0001002050000020011R1006%19530g",
                         "ERROR_9992: Erro na impressão da etiqueta testeira");
        } else if (m == inexistente) {
            banco->linha(m, "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)");
        }
        // semLinha: the station leaves no row
    });
    const Saida saida =
        roda(estacao, {"--db", QString::fromStdString(arquivo), "--interval", "100", "--row-wait",
                       "1", QString::fromStdString(boa), QString::fromStdString(inexistente),
                       QString::fromStdString(semLinha)});
    EXPECT_EQ(saida.codigo, 1);
    EXPECT_EQ(saida.texto.toStdString(),
              "box 1: " + boa +
                  " -> Gerado Lote Entrada, then ERROR_9992: Erro na impressão da etiqueta "
                  "testeira\n"
                  "box 2: " +
                  inexistente +
                  " -> ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)\n"
                  "box 3: " +
                  semLinha +
                  " -> (no station row)\n"
                  "summary: 3 boxes, 1 booked, rejected by code: ERROR_0004: 1, ERROR_9992: 1, 1 "
                  "without a row\n");
}

// A station that books a repeated message twice is caught.
TEST_F(SimAplipackDemo, ARepeatedMessageTakenTwiceFails) {
    const std::string boa = "APE200011 100205006 19.53";
    auto banco = std::make_shared<Banco>(arquivo);
    EstacaoFalsa estacao([banco](const QByteArray&) {
        banco->linha("0001002050000020011R1006%19530g", "Gerado Lote Entrada");
    });
    const Saida saida = roda(estacao, {"--db", QString::fromStdString(arquivo), "--interval", "300",
                                       "--repeat", "1", QString::fromStdString(boa)});
    EXPECT_EQ(saida.codigo, 1);
    EXPECT_TRUE(saida.texto.contains("; sent again -> taken twice: Gerado Lote Entrada\n"))
        << saida.texto.toStdString();
    EXPECT_TRUE(saida.texto.contains(", 1 taken twice")) << saida.texto.toStdString();
}

// Without a database the server only sends: drops and restarts between boxes, a message sent
// twice and noise, every box reaching the station that connects again.
TEST(SimAplipack, MisbehavesOnCommandAndServesTheStationThatComesBack) {
    EstacaoFalsa estacao;
    const Saida saida = roda(estacao, {"--interval", "150", "--drop-after", "2", "--down", "300",
                                       "--repeat", "1", "--garbage", "3", "A1", "A2", "A3", "A4"});
    EXPECT_EQ(saida.codigo, 0) << saida.texto.toStdString() << saida.avisos.toStdString();
    ASSERT_EQ(estacao.conexoes.size(), 2u) << saida.avisos.toStdString();
    EXPECT_EQ(estacao.conexoes[0], QByteArray("A1A1A2"));
    ASSERT_EQ(estacao.conexoes[1].size(), 2 + 25 + 2);
    EXPECT_TRUE(estacao.conexoes[1].startsWith("A3"));
    EXPECT_TRUE(estacao.conexoes[1].endsWith("A4"));
    EXPECT_TRUE(saida.avisos.contains("closed the station's connection after box 2"));
    EXPECT_TRUE(saida.texto.contains("box 1: A1 -> sent; sent again\n"));
    EXPECT_TRUE(saida.texto.contains("garbage after box 3: "));
    EXPECT_TRUE(saida.texto.endsWith("summary: 4 boxes, 4 sent, 0 not sent\n"));
}

// The station drops the connection itself: the next box waits for it to come back.
TEST(SimAplipack, ABoxAfterTheStationDroppedGoesToItsNextConnection) {
    EstacaoFalsa estacao;
    estacao.fechaAposLeituras = 1;
    const Saida saida = roda(estacao, {"--interval", "200", "A1", "A2", "A3"});
    EXPECT_EQ(saida.codigo, 0) << saida.texto.toStdString() << saida.avisos.toStdString();
    ASSERT_EQ(estacao.conexoes.size(), 2u) << saida.avisos.toStdString();
    EXPECT_EQ(estacao.conexoes[0], QByteArray("A1"));
    EXPECT_EQ(estacao.conexoes[1], QByteArray("A2A3"));
    EXPECT_TRUE(saida.texto.endsWith("summary: 3 boxes, 3 sent, 0 not sent\n"));
}

TEST(SimAplipack, RefusesBadArgumentsAndTheSameMessageTwiceInARow) {
    const std::vector<QStringList> casos = {
        {"A", "A"},                  // the station would take it once
        {},                          // nothing to send
        {"--boxes", "3", "A"},       // boxes without a database
        {"--drop-after", "x", "A"},  // not a number
        {"--port", "70000", "A"},    // no such port
    };
    for (const QStringList& argumentos : casos) {
        SCOPED_TRACE(argumentos.join(' ').toStdString());
        QProcess sim;
        sim.start(KORAV_SIM, QStringList{"aplipack", "--port", "0"} + argumentos);
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitCode(), 2);
    }
}

}  // namespace
