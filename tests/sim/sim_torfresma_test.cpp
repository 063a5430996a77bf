// The Torfresma simulator run as the demo runs it, against a station socket played by the test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "erp/erp.h"
#include "platform/net/server.h"

namespace {

// The station's side of the link: keeps every reading received and answers it as told.
class EstacaoFalsa {
  public:
    using Resposta = std::function<void(QTcpSocket&, const std::string& leitura)>;
    // Port 0 lets the system pick a free port, and listening starts here so porta() is already
    // known when a test builds the simulator's arguments. The handlers run only while the event
    // loop does, which here means inside roda().
    explicit EstacaoFalsa(Resposta resposta) : resposta_(std::move(resposta)) {
        servidor_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&servidor_, &QTcpServer::newConnection, [this] {
            // The server owns the socket it hands out and deletes it with itself, so nothing is
            // deleted here.
            QTcpSocket* s = servidor_.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                // There is no framing: one read is taken as one whole reading. The exact
                // comparisons of leituras depend on each reading arriving in a read of its own.
                const std::string leitura = net::fromCp1252(s->readAll());
                // Recorded before the callback runs, so a box that gets no answer is still listed.
                leituras.push_back(leitura);
                resposta_(*s, leitura);
            });
        });
    }
    // The port the system chose, valid from construction on.
    quint16 porta() const { return servidor_.serverPort(); }
    std::vector<std::string> leituras;

  private:
    QTcpServer servidor_;
    Resposta resposta_;
};

struct Saida {
    int codigo = -1;
    QString texto;
};

// Runs korav-sim while the test's sockets keep being served.
Saida roda(const QStringList& argumentos) {
    QProcess sim;
    // Standard error joins the output, so where a test compares the whole text, a stray warning
    // fails it too.
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(KORAV_SIM, QStringList{"torfresma"} + argumentos);
    QElapsedTimer relogio;
    relogio.start();
    // The fake station lives in this thread. Waiting for the process in short slices and running
    // events in between lets it accept, read and answer; one long wait would leave the simulator
    // without answers. After 60 seconds the run counts as hung.
    while (sim.state() != QProcess::NotRunning && relogio.elapsed() < 60000) {
        sim.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    if (sim.state() != QProcess::NotRunning) {
        // The wait after the kill lets the process end before its exit code and output are read.
        // ADD_FAILURE does not return, so the caller still gets the text for its messages.
        sim.kill();
        sim.waitForFinished();
        ADD_FAILURE() << "korav-sim did not end";
    }
    return {sim.exitCode(), QString::fromUtf8(sim.readAll())};
}

void escreve(QTcpSocket& s, const std::string& texto) {
    // The link carries Windows-1252, not the UTF-8 of these literals: "ã" goes out as one byte
    // instead of two.
    s.write(net::toCp1252(texto));
    s.flush();
}

const std::string kOk = "200: Transação OK";

TEST(SimTorfresma, PrintsEveryAnswerOfEveryBoxAndCountsThemByCode) {
    EstacaoFalsa estacao([](QTcpSocket& s, const std::string& leitura) {
        if (leitura == "B") {
            escreve(s, kOk);  // a booked box whose label failed: a second answer follows
            // The socket is the timer's context, so the answer is dropped if the socket is gone by
            // then. 100 ms falls well inside the --quiet 1000 of this run, which is what makes the
            // second answer part of box 2 and not of box 3.
            QTimer::singleShot(100, &s, [&s] {
                escreve(s, "400: ERROR_9992: Erro na impressão da etiqueta testeira");
            });
        } else if (leitura == "C") {
            escreve(s, "400: ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)");
        } else {
            escreve(s, kOk);
        }
    });
    const Saida saida = roda({"--host", "127.0.0.1", "--port", QString::number(estacao.porta()),
                              "--quiet", "1000", "A", "B", "C", "D"});

    // A rejected box is still an answered box, so the run ends with 0.
    EXPECT_EQ(saida.codigo, 0) << saida.texto.toStdString();
    EXPECT_EQ(estacao.leituras, (std::vector<std::string>{"A", "B", "C", "D"}));
    // A box can count twice: B is booked by its first answer and listed under ERROR_9992 by its
    // second. So A, B and D make 3 booked and C and B make one of each code, five counts for four
    // boxes.
    const QString esperado = QString::fromStdString(
        "box 1: A -> 200: Transação OK\n"
        "box 2: B -> 200: Transação OK, then 400: ERROR_9992: Erro na impressão da etiqueta "
        "testeira\n"
        "box 3: C -> 400: ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)\n"
        "box 4: D -> 200: Transação OK\n"
        "summary: 4 boxes, 3 booked, rejected by code: ERROR_0004: 1, ERROR_9992: 1, 0 without "
        "answer\n");
    EXPECT_EQ(saida.texto, esperado);
}

TEST(SimTorfresma, ABoxWithoutAnswerFails) {
    EstacaoFalsa estacao([](QTcpSocket& s, const std::string& leitura) {
        // A is answered and B is not, so the count of one shows that only the silent box is
        // reported.
        if (leitura != "B") escreve(s, kOk);
    });
    const Saida saida = roda({"--host", "127.0.0.1", "--port", QString::number(estacao.porta()),
                              "--reply-wait", "1", "A", "B"});
    EXPECT_EQ(saida.codigo, 1);
    EXPECT_TRUE(saida.texto.contains("box 2: B -> (no answer)")) << saida.texto.toStdString();
    EXPECT_TRUE(saida.texto.contains("1 without answer")) << saida.texto.toStdString();
}

// A timed run: each box's line tells its send to first answer time, and no box goes after the
// run's time is up (the summary counts the boxes sent).
TEST(SimTorfresma, TimesEachAnswerAndStopsSendingWhenItsTimeIsUp) {
    EstacaoFalsa estacao([](QTcpSocket& s, const std::string& leitura) {
        // A is answered after 300 ms, so B goes out at about 0.3 s, inside the 1.5 s run. B's
        // answer comes at about 2.8 s, when the time is up: it is still waited for and booked, but
        // C is never sent.
        QTimer::singleShot(leitura == "A" ? 300 : 2500, &s, [&s] { escreve(s, kOk); });
    });
    const Saida saida = roda({"--host", "127.0.0.1", "--port", QString::number(estacao.porta()),
                              "--times", "--for", "1.5", "--interval", "0", "--quiet", "10",
                              "A", "B", "C", "D", "E"});
    EXPECT_EQ(saida.codigo, 0) << saida.texto.toStdString();
    EXPECT_EQ(estacao.leituras, (std::vector<std::string>{"A", "B"}));
    // Multiline matching lets ^ and $ hold at each line of the whole output, not just at its ends.
    const QRegularExpression box("^box 1: A -> 200: Transação OK in (\\d+\\.\\d) ms$",
                                 QRegularExpression::MultilineOption);
    const auto m = box.match(saida.texto);
    ASSERT_TRUE(m.hasMatch()) << saida.texto.toStdString();
    // 10 ms of slack below the 300 ms delay, and no upper limit, so a slow machine does not fail
    // the test.
    EXPECT_GE(m.captured(1).toDouble(), 290);
    EXPECT_TRUE(saida.texto.contains("summary: 2 boxes, 2 booked")) << saida.texto.toStdString();
}

TEST(SimTorfresma, RefusesTheSameReadingTwiceInARow) {
    EstacaoFalsa estacao([](QTcpSocket& s, const std::string&) { escreve(s, kOk); });
    const Saida saida =
        roda({"--host", "127.0.0.1", "--port", QString::number(estacao.porta()), "A", "A"});
    // 2 is the code for refused arguments, apart from the 1 of a run with an unanswered box.
    EXPECT_EQ(saida.codigo, 2);
    EXPECT_TRUE(estacao.leituras.empty()) << "nothing is sent";
}

// Readings made from the demo plant: fresh pre-labels for the good boxes and one of each fault.
TEST(SimTorfresma, MakesGoodAndFaultyBoxesFromTheDemoDatabase) {
    QTemporaryDir pasta;
    const std::string arquivo = pasta.filePath("demo.db").toStdString();
    erp::createDatabase(arquivo, "SENHADEMO1");
    EstacaoFalsa estacao([](QTcpSocket& s, const std::string&) { escreve(s, kOk); });
    const Saida saida =
        roda({"--host", "127.0.0.1", "--port", QString::number(estacao.porta()), "--db",
              QString::fromStdString(arquivo), "--boxes", "8", "--quiet", "50"});
    ASSERT_EQ(saida.codigo, 0) << saida.texto.toStdString();
    ASSERT_EQ(estacao.leituras.size(), 8u);

    sqlite3* db = nullptr;
    sqlite3_open_v2(arquivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Gives the first column of the first row, or -1 when there is no row or the query fails, so
    // an error is never mistaken for a count of 0.
    auto numero = [db](const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        long long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    };
    // Nine digits of product, ten of pre-label id, 000, two more digits, then grams. For example
    // 000200310000003001100006%19530g gives product 200310, id 30011 and 19530 g.
    const QRegularExpression layout("^(\\d{9})(\\d{10})000(\\d{2})%(\\d+)g$");
    std::set<long long> usados;
    int boas = 0, jaUsadas = 0, inexistentes = 0, pesadas = 0, semOrdem = 0;
    for (size_t i = 0; i < estacao.leituras.size(); ++i) {
        const std::string& r = estacao.leituras[i];
        SCOPED_TRACE(r);
        if (i) {
            EXPECT_NE(r, estacao.leituras[i - 1]);
        }
        const auto m = layout.match(QString::fromStdString(r));
        ASSERT_TRUE(m.hasMatch());
        const long long produto = m.captured(1).toLongLong();
        const long long serial = m.captured(2).toLongLong();
        const long long gramas = m.captured(4).toLongLong();
        // Going through a number drops the leading zeros, so the text fits the numeric id in the
        // queries.
        const std::string s = std::to_string(serial);
        // The order of the checks puts each box in one class only. An unknown id goes first,
        // because the later checks need an existing pre-label.
        if (numero("select count(*) from korav_pcp__pre_etiqueta where id_pre_etiqueta = " + s) ==
            0) {
            ++inexistentes;
            continue;
        }
        // Only a row with an entry lot makes a pre-label used; a rejected attempt does not. The
        // fake station writes no rows, so these come from the demo database.
        if (numero("select count(*) from korav_pcp__producao_automatica where id_pre_etiqueta = " +
                   s + " and id_lote_entrada is not null") > 0) {
            ++jaUsadas;
            continue;
        }
        EXPECT_TRUE(usados.insert(serial).second) << "a fresh pre-label is used once per run";
        EXPECT_EQ(
            numero(
                "select id_linha_producao from korav_pcp__pre_etiqueta where id_pre_etiqueta = " +
                s),
            3);
        // The product is checked before the weight, so a heavy box of another product counts in
        // semOrdem. For the two products named, 25000 g is still good and 25001 g is too heavy.
        if (produto != 200310 && produto != 200412)
            ++semOrdem;
        else if (gramas > 25000)
            ++pesadas;
        else
            ++boas;
        if (i == 0) {
            EXPECT_EQ(boas, 1) << "the run starts with a good box";
        }
    }
    sqlite3_close(db);
    // The five classes add up to the eight boxes asked for: 4 + 1 + 1 + 1 + 1.
    EXPECT_EQ(boas, 4);
    EXPECT_EQ(jaUsadas, 1);
    EXPECT_EQ(inexistentes, 1);
    EXPECT_EQ(pesadas, 1);
    EXPECT_EQ(semOrdem, 1);
}

}  // namespace
