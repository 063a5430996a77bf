// korav-host run as the demo runs it: a demo database, the plug-in beside the host, no screen.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <string>

#include "erp/erp.h"
#include "platform/net/server.h"
#include "platform/version/version.h"
#include "support/impressora_simulada.h"
#include "support/pdf_text.h"

namespace {

// Runs the host executable as a child process against a freshly created SQLite demo database and
// judges it from outside: exit codes, output streams, files, database rows and bytes on a TCP
// socket. The fixture prepares the database, a settings file and an environment; a test adjusts
// these first and launches afterwards, since a process gets its environment at start. Station
// tests then play the conveyor by connecting a client socket to the port stored in the database.
// Report, version and reprint tests need no conveyor and only wait for the process to end.
const char* kLinha = "LINHA 03 - ESTEIRA TORFRESMA";

// GoogleTest builds a new fixture object for each test, so folder, database, port and environment
// start fresh. Within one test they are shared: a change to the environment or the database stays
// in force for later launches unless the test undoes it.
class HostTest : public ::testing::Test {
  protected:
    // The order matters: the database must exist before its port can be updated, and the settings
    // file must be complete before a host is started on it. A failed assertion here makes
    // GoogleTest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        banco = pasta.filePath("demo.db");
        erp::createDatabase(banco.toStdString(), "SENHADEMO1");
        // The Torfresma line listens on a port nobody else uses while the tests run.
        QTcpServer livre;
        // Port 0 asks the system for a free port. The number is read while the server still
        // listens, because a closed QTcpServer reports 0, and the server is then closed so that
        // the host can bind the port itself.
        livre.listen(QHostAddress::LocalHost, 0);
        porta = livre.serverPort();
        livre.close();
        sql("update korav_pcp__linha_producao set port_automatizacao = " + std::to_string(porta) +
            " where id_linha_producao = 3");
        const QString ini = pasta.filePath("korav.ini");
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            ("[database]\nfile=" + banco + "\nuser=OPERADOR\nrole_password=SENHADEMO1\n").toUtf8());
        // Closing flushes the buffered text, so a host started later reads the whole file.
        f.close();
        ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert("KORAV_SETTINGS", ini);
        ambiente.insert("ClientName", "ESTACAO-DEMO");
        // A value inherited from the shell that runs the tests would give the host a second
        // database setting beside the one in the file.
        ambiente.remove("KORAV_DATABASE_FILE");
    }
    // Steps one statement once, on a connection of its own, and returns the first column of the
    // first row as an integer. Statements without a result row, such as an update, give 0, and so
    // does one that fails to prepare or run, so 0 alone does not tell "none" from "failed".
    long long sql(const std::string& comando) {
        sqlite3* db = nullptr;
        sqlite3_open(banco.toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, comando.c_str(), -1, &st, nullptr);
        long long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
    // The supplier's system connected to the host's started Torfresma line.
    void conecta(QProcess& host, QTcpSocket& esteira) {
        // The host needs time to open its port, so refused attempts are repeated until 30 s have
        // passed or the process is seen to have stopped. Abort returns the socket to the
        // unconnected state before the next try, and the pause prevents a tight loop when refusals
        // come at once. Nothing is asserted here: callers must check the socket's state
        // themselves.
        QElapsedTimer espera;
        espera.start();
        do {
            esteira.connectToHost("127.0.0.1", porta);
            if (esteira.waitForConnected(500)) break;
            esteira.abort();
            QThread::msleep(100);
        } while (espera.elapsed() < 30000 && host.state() == QProcess::Running);
    }
    // The environment is handed over before start, so later edits to it reach only later launches.
    // A failed assertion returns from this helper alone, not from the test that called it.
    void inicia(QProcess& host, const QStringList& argumentos) {
        host.setProcessEnvironment(ambiente);
        host.start(KORAV_HOST, argumentos);
        ASSERT_TRUE(host.waitForStarted());
    }
    // Removes the folder and all files the test left in it when the fixture is destroyed.
    QTemporaryDir pasta;
    QString banco;
    quint16 porta = 0;
    QProcessEnvironment ambiente;
};

TEST_F(HostTest, HeadlessStationBooksABoxAndStopsOnSigterm) {
    const QString foto = pasta.filePath("station.png");
    // Sends the host's log into the temporary folder, where the end of this test opens it.
    ambiente.insert("KORAV_LOG_FOLDER", pasta.path());
    QProcess host;
    inicia(host, {"--headless", "--line", kLinha, "--start", "--screenshot", foto});

    QTcpSocket esteira;
    conecta(host, esteira);
    ASSERT_EQ(esteira.state(), QAbstractSocket::ConnectedState)
        << host.readAllStandardError().toStdString();
    esteira.write(net::toCp1252("000200310000003001100004%19850g"));
    // The wait ends with the first bytes received. Calling rfind with position 0 can match only at
    // index 0, so comparing its result with 0 is a "starts with" test that tolerates further text.
    // The bytes are decoded from code page 1252 first because the literal holds accented letters.
    QByteArray resposta;
    while (resposta.isEmpty() && esteira.waitForReadyRead(30000)) resposta += esteira.readAll();
    // Booked: a label failure (no printer here) may add its own "400: ERROR_9992" after it.
    EXPECT_EQ(net::fromCp1252(resposta).rfind("200: Transação OK", 0), 0u)
        << net::fromCp1252(resposta);

    host.terminate();  // SIGTERM: stop the station, photograph it, close it, LibExit
    ASSERT_TRUE(host.waitForFinished(60000));
    // A process ended by the default action of SIGTERM would be reported as a crash, so a normal
    // exit shows that the host handled the signal.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    // Reading empties the process buffer, so the text is kept for the several checks that follow.
    // The multiline option lets the pattern match at the start of any line, not just at the start
    // of the output.
    const QString saida = QString::fromUtf8(host.readAllStandardOutput());
    EXPECT_TRUE(
        saida.contains(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}: ",
                                          QRegularExpression::MultilineOption)))
        << "the monitor log goes to stdout:\n"
        << saida.toStdString();
    // What the window showed, said once per change of state rather than at every box.
    for (const char* progresso : {"Lendo Peso...", "Parado"})
        EXPECT_EQ(saida.count(QString("host: window progress \"%1\"").arg(progresso)), 1)
            << saida.toStdString();
    // QImage is null for a missing file as well as for one it cannot decode, so this covers both.
    EXPECT_FALSE(QImage(foto).isNull()) << "the picture of the stopped station";
    // In LIKE only the percent sign is a wildcard here; the asterisks are literal, so this counts
    // names that begin with *BDE*.
    EXPECT_EQ(sql("select count(*) from korav__korav_session where name like '*BDE*%'"), 0)
        << "the plug-in took the session rows";
    QFile log(pasta.filePath("korav-host.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "the host's log in its log folder";
    const QString linhas = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(linhas.contains(QString("libkorav_station.so ") + version::text() + " loaded from "))
        << "the plug-in says its version at load:\n"
        << linhas.toStdString();
}

// No signal is sent and no conveyor connects, so the run has to end through its own time limit.
// The 60 s wait is only an upper bound for a host that hangs.
TEST_F(HostTest, ModelessRunForStopsAndClosesByItself) {
    QProcess host;
    inicia(host, {"--headless", "--modeless", "--line", kLinha, "--start", "--run-for", "0.5"});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_TRUE(host.readAllStandardOutput().contains("host: stopping the station"));
}

TEST_F(HostTest, FailuresEndWithAMessageAndANonZeroCode) {
    // Code 1 stands for a run that was understood but could not go on, code 2 for a command line
    // rejected with the usage text. 31/02/2026 has the right shape but is no calendar day, so it
    // belongs to the second group. The /nao/existe.db row fails although the settings name a good
    // database, which shows that --db takes precedence.
    const struct {
        QStringList argumentos;
        bool semBanco;  // settings without a database file
        int codigo;
        const char* mensagem;
    } casos[] = {
        {{"--headless"}, true, 1, "no database"},
        {{"--headless", "--db", "/nao/existe.db"}, false, 1, "cannot open the ERP database"},
        {{"--headless", "--line", "LINHA 99 - NENHUMA", "--start"},
         false,
         1,
         "is not in the station's list"},
        {{"--date", "31/02/2026"}, false, 2, "usage"},
        {{"--bogus"}, false, 2, "usage"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.argumentos.join(' ').toStdString());
        // An empty settings file, together with the variable removed in SetUp, leaves the host
        // with no database named anywhere. The usual settings are put back at the end of the round
        // for the rows that follow.
        if (c.semBanco) {
            QFile f(pasta.filePath("vazio.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            ambiente.insert("KORAV_SETTINGS", f.fileName());
        }
        QProcess host;
        inicia(host, c.argumentos);
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitCode(), c.codigo);
        EXPECT_TRUE(host.readAllStandardError().contains(c.mensagem));
        if (c.semBanco) ambiente.insert("KORAV_SETTINGS", pasta.filePath("korav.ini"));
    }
}

// A server connection that names no driver or DSN: the driver manager's reason, never the password.
TEST_F(HostTest, AServerThatCannotBeReachedIsNamedWithoutItsPassword) {
    // The first value is a connection string without a driver, the second a bare name that no data
    // source is expected to have. The settings file still names a working SQLite database, so the
    // expected failure also shows that the ODBC variable wins over it.
    for (const char* conexao : {"Servername=/tmp;Database=korav", "KORAV_SEM_DSN"}) {
        SCOPED_TRACE(conexao);
        ambiente.insert("KORAV_DATABASE_ODBC", conexao);
        // The semicolon and the closing brace have special meaning in ODBC connection strings.
        // Searching the output for the leading word alone also catches a password that was cut at
        // the semicolon or escaped.
        ambiente.insert("KORAV_DATABASE_PASSWORD", "Segredo;}42");
        QProcess host;
        inicia(host, {"--headless", "--line", kLinha, "--start"});
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitCode(), 1);
        const QString erro = QString::fromUtf8(host.readAllStandardError());
        EXPECT_TRUE(erro.contains("cannot open the ERP database")) << erro.toStdString();
        // IM002 is the ODBC state for a data source name not found with no default driver, so the
        // driver manager's own reason must reach the user.
        EXPECT_TRUE(erro.contains("IM002")) << erro.toStdString();
        EXPECT_FALSE(erro.contains("Segredo")) << erro.toStdString();
        EXPECT_FALSE(host.readAllStandardOutput().contains("Segredo"));
    }
    ambiente.remove("KORAV_DATABASE_ODBC");
    ambiente.remove("KORAV_DATABASE_PASSWORD");
}

// --- Reports without the station ---------------------------------------------------------------

TEST_F(HostTest, ReportsAreWrittenAsPdfWithoutADisplay) {
    KORAV_NEED_PDFTOTEXT();
    // With neither variable set, and no --headless among the arguments, the report path has to
    // manage without a display by its own choice.
    ambiente.remove("DISPLAY");
    ambiente.remove("QT_QPA_PLATFORM");
    const QString erros = pasta.filePath("erros.pdf");
    QProcess host;
    inicia(host, {"--report", "errors", "--pdf", erros});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    // The page count announced here must agree with the "Página 2 de 2" looked for in the PDF text
    // below.
    EXPECT_TRUE(host.readAllStandardOutput().contains("30 row(s), 2 page(s)"));
    QFile pdf(erros);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const std::string texto = pdfText(pdf.readAll());
    for (const char* s :
         {"Tabela de Erros do PLC / ERP", "ERROR_0001", "ERROR_9999", "Página 2 de 2"})
        EXPECT_NE(texto.find(s), std::string::npos) << s;

    // The ERP's inconsistencies recorded by one block, then the accounting report.
    sqlite3* db = erp::openDatabase(banco.toStdString());
    char* falha = nullptr;
    // Both calls share one select on one connection, the add before the save. The report is made
    // by another process, so the rows must be in the database file before that process starts.
    sqlite3_exec(db,
                 "select korav_fis__pkg_inconsistencia_contabil__adiciona_inconsistencia(1, 17, "
                 "'PRD', 'LE-17', 'Conta contábil não parametrizada'), "
                 "korav_fis__pkg_inconsistencia_contabil__grava_inconsistencia()",
                 nullptr, nullptr, &falha);
    // The pointer stays null when the statement succeeds, and the message is streamed only when
    // the check fails. An error text from sqlite3_exec belongs to the caller; freeing null does
    // nothing.
    EXPECT_EQ(falha, nullptr) << falha;
    sqlite3_free(falha);
    erp::closeDatabase(db);
    const QString contabil = pasta.filePath("contabil.pdf");
    QProcess host2;
    inicia(host2, {"--report", "accounting", "--pdf", contabil});
    ASSERT_TRUE(host2.waitForFinished(60000));
    EXPECT_EQ(host2.exitCode(), 0) << host2.readAllStandardError().toStdString();
    QFile pdf2(contabil);
    ASSERT_TRUE(pdf2.open(QIODevice::ReadOnly));
    const std::string texto2 = pdfText(pdf2.readAll());
    for (const char* s : {"Relação Inconsistências Contabilização", "LE-17",
                          "Conta contábil não parametrizada", "Pag.: 1"})
        EXPECT_NE(texto2.find(s), std::string::npos) << s;
}

TEST_F(HostTest, ReportFailuresAndMisuse) {
    // Code 1 covers a destination that cannot be used, and the message must name it. Code 2 covers
    // a missing destination, an unknown report, two destinations at once, and a destination
    // without a report.
    const struct {
        QStringList argumentos;
        int codigo;
        const char* mensagem;
    } casos[] = {
        {{"--report", "errors", "--pdf", "/nao/existe/erros.pdf"}, 1, "/nao/existe/erros.pdf"},
        {{"--report", "errors", "--printer", "Fila-Inexistente"}, 1, "Fila-Inexistente"},
        {{"--report", "errors"}, 2, "usage"},
        {{"--report", "vendas", "--pdf", "x.pdf"}, 2, "usage"},
        {{"--report", "errors", "--pdf", "a.pdf", "--printer", "Q"}, 2, "usage"},
        {{"--pdf", "a.pdf"}, 2, "usage"},
    };
    // Points the CUPS client at a socket that does not exist, so the outcome does not depend on
    // the print queues of the machine running the tests.
    ambiente.insert("CUPS_SERVER", pasta.filePath("sem-cups.sock"));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.argumentos.join(' ').toStdString());
        QProcess host;
        inicia(host, c.argumentos);
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitCode(), c.codigo);
        EXPECT_TRUE(host.readAllStandardError().contains(c.mensagem));
    }
}

}  // namespace

namespace {

TEST_F(HostTest, RunForEndsInTimeOnEveryChannelAlsoWhenTheStartWarns) {
    // Here the roles are reversed compared with the Torfresma line: the test listens and the host
    // is given the port to reach. The test never takes the connection from the server, as the
    // system completes it in the listen queue.
    QTcpServer aplipack, ocupada;
    ASSERT_TRUE(aplipack.listen(QHostAddress::LocalHost));
    sql("update korav_pcp__linha_producao set port_automatizacao = " +
        std::to_string(aplipack.serverPort()) + " where id_linha_producao = 2");
    // The second field has three forms: empty for no preparation, the word "ocupada" for occupying
    // a port, and otherwise an SQL statement to run.
    struct Caso {
        const char* linha;
        const char* preparo;  // a statement that makes the start warn, or ""
    } casos[] = {
        {"LINHA 03 - ESTEIRA TORFRESMA", ""},
        {"LINHA 03 - ESTEIRA TORFRESMA", "ocupada"},  // the conveyor's port is in use
        {"LINHA 02 - ESTEIRA APLIPACK", ""},
        {"LINHA 02 - ESTEIRA APLIPACK",
         "update korav_pcp__linha_producao set port_automatizacao = 1 where id_linha_producao = 2"},
        {"LINHA 01 - ESTEIRA ASUAN (OPC)", ""},
        {"LINHA 01 - ESTEIRA ASUAN (OPC)",
         "update korav_pcp__parametro_balanca set plc_tag_server = 'Fora.Do.Ar'"},
        {"LINHA 04 - LEITOR SERIAL E BALANÇA", ""},  // no reader or scale on this machine
    };
    // Preparations are not undone between rounds, so each line's plain run stands before the run
    // that spoils its settings. Swapping such a pair would make the plain run warn as well.
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.linha) + " " + c.preparo);
        if (std::string(c.preparo) == "ocupada") {
            // Listening on every address keeps the port taken whichever address the host tries to
            // bind. The server stays open until the test ends.
            ASSERT_TRUE(ocupada.listen(QHostAddress::Any));
            sql("update korav_pcp__linha_producao set port_automatizacao = " +
                std::to_string(ocupada.serverPort()) + " where id_linha_producao = 3");
        } else if (*c.preparo) {
            sql(c.preparo);
        }
        QProcess host;
        QElapsedTimer relogio;
        // The clock starts before the launch, so process start, the timed run and the shutdown
        // must all fit into 6000 ms.
        relogio.start();
        inicia(host, {"--headless", "--line", QString::fromUtf8(c.linha), "--start", "--run-for",
                      "1"});
        const bool terminou = host.waitForFinished(6000);
        // The comma keeps both calls under the condition. Waiting after the kill collects the
        // ended process, so its output can be printed and the next round starts without a leftover
        // host.
        if (!terminou) host.kill(), host.waitForFinished(5000);
        EXPECT_TRUE(terminou) << "still running after 6 s:\n"
                              << host.readAllStandardOutput().toStdString();
        EXPECT_LT(relogio.elapsed(), 6000);
        EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
        // The start was pressed once, whatever warnings it showed.
        EXPECT_EQ(host.readAllStandardOutput().count("host: starting the station"), 1);
    }
}

// --- Versions, settings and logs that are not as they should be ----------------------------------

TEST_F(HostTest, EveryProgramSaysItsVersion) {
    // These are started without the fixture's environment, so no settings or database are supplied
    // for the answer. The comparison is exact: file name, space, version and one line end, with
    // nothing else on standard output.
    for (const char* programa : {KORAV_HOST, KORAV_SQL, KORAV_SIM}) {
        SCOPED_TRACE(programa);
        QProcess p;
        p.start(programa, {"--version"});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
                  QFileInfo(programa).fileName() + " " + version::text() + "\n");
    }
}

// A settings file or a log folder that is wrong is named on standard error, and the host still
// does its work on the defaults, the environment and the command line.
TEST_F(HostTest, BadSettingsOrLogFolderAreNamedAndTheHostStillRuns) {
    // An ordinary file stands in for the log folder. No path below it can be created, even by a
    // user whom folder permissions would not stop.
    QFile simples(pasta.filePath("um-arquivo"));
    ASSERT_TRUE(simples.open(QIODevice::WriteOnly));
    simples.close();
    QFile digitado(pasta.filePath("digitado.ini"));
    ASSERT_TRUE(digitado.open(QIODevice::WriteOnly));
    // The misspelled key sits among well-formed ones; the message is expected to give section and
    // key together, as database/fiel.
    digitado.write("[database]\nuser=OPERADOR\nfiel=/tmp/x.db\n[ports]\nCOM3=/dev/ttyUSB0\n");
    digitado.close();
    const struct {
        QString settings, logFolder, message;
    } casos[] = {
        {digitado.fileName(), "", "settings file " + digitado.fileName() + ": unknown key \"database/fiel\""},
        {pasta.filePath("nao-existe.ini"), "", "settings file " + pasta.filePath("nao-existe.ini") + " not found"},
        {pasta.path(), "", "cannot read the settings file " + pasta.path()},
        {pasta.filePath("korav.ini"), simples.fileName(),
         "cannot write the log file " + simples.fileName() + "/korav-host.log"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.message.toStdString());
        ambiente.insert("KORAV_SETTINGS", c.settings);
        if (!c.logFolder.isEmpty()) ambiente.insert("KORAV_LOG_FOLDER", c.logFolder);
        QProcess host;
        // The database is passed on the command line because most of these settings cannot supply
        // it. A report is work that ends by itself, and its exit code shows that the fault was not
        // fatal.
        inicia(host, {"--db", banco, "--report", "errors", "--pdf", pasta.filePath("r.pdf")});
        ASSERT_TRUE(host.waitForFinished(60000));
        const QString erro = QString::fromUtf8(host.readAllStandardError());
        EXPECT_EQ(host.exitCode(), 0) << erro.toStdString();
        EXPECT_TRUE(erro.contains(c.message)) << erro.toStdString();
        ambiente.remove("KORAV_LOG_FOLDER");
    }
    // The counterpart run: with a good file the word "settings", which each of the three settings
    // messages contains, must not appear.
    ambiente.insert("KORAV_SETTINGS", pasta.filePath("korav.ini"));
    QProcess limpo;
    inicia(limpo, {"--db", banco, "--report", "errors", "--pdf", pasta.filePath("r.pdf")});
    ASSERT_TRUE(limpo.waitForFinished(60000));
    EXPECT_FALSE(limpo.readAllStandardError().contains("settings")) << "a good file says nothing";
}

// An installed tree (here unpacked under a folder of the test, as dpkg -x does) loads the plug-in
// of its own lib folder; a plug-in of another version, and a second copy beside the host, are
// named, and the station still opens and closes.
TEST_F(HostTest, AnInstalledHostNamesAPluginOfAnotherVersionAndASecondCopy) {
    const QString raiz = pasta.filePath("raiz");
    // KORAV_PLUGINDIR is a string literal joined to "/usr/" at compile time, so the folder matches
    // the one the build was configured with.
    const QString bin = raiz + "/usr/bin", lib = raiz + "/usr/" KORAV_PLUGINDIR;
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(lib) && QDir().mkpath(raiz + "/var/log/korav"));
    ASSERT_TRUE(QFile::copy(KORAV_HOST, bin + "/korav-host"));
    QFile original(QFileInfo(KORAV_HOST).absolutePath() + "/libkorav_station.so");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray plugin = original.readAll();
    // The same plug-in marked as another version, the mark's length kept.
    const QByteArray marca = QByteArray("KORAV_STATION_VERSION=") + version::text();
    QByteArray outra = marca;
    // Changes only the last character, to X, or to Y if it already is X, so the mark always
    // differs: 1.2.3 would become 1.2.X. Equal length matters because inserting or removing bytes
    // would shift the offsets inside the shared library.
    outra[outra.size() - 1] = outra.back() == 'X' ? 'Y' : 'X';
    // Without this check a plug-in lacking the mark would pass through the replacement unchanged,
    // and the failure would only show up later as a missing message.
    ASSERT_GT(plugin.count(marca), 0);
    plugin.replace(marca, outra);
    for (const QString& destino : {lib + "/libkorav_station.so", bin + "/libkorav_station.so"}) {
        QFile f(destino);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plugin);
    }
    // The shell can only run the copy if it is executable, so it gets the permissions of the built
    // host.
    QFile::setPermissions(bin + "/korav-host", QFile::permissions(KORAV_HOST));

    // Started by its name through PATH from another folder, as a shell starts it (argv[0] is then
    // no path to it).
    QProcess host;
    QProcessEnvironment comPath = ambiente;
    comPath.insert("PATH", bin + ":/usr/bin:/bin");
    host.setProcessEnvironment(comPath);
    // The word after the script becomes $0 and the rest become "$@", so the host receives its
    // arguments untouched. Because of exec the host replaces the shell, and the exit code read
    // below is its own. Changing to / rules out finding the tree through the working folder.
    host.start("/bin/sh", {"-c", "cd / && exec korav-host \"$@\"", "sh", "--headless", "--modeless",
                           "--line", kLinha, "--start", "--run-for", "0.5"});
    ASSERT_TRUE(host.waitForStarted());
    ASSERT_TRUE(host.waitForFinished(60000));
    const QString erro = QString::fromUtf8(host.readAllStandardError());
    EXPECT_EQ(host.exitCode(), 0) << erro.toStdString();
    // KORAV_STATION_VERSION= is 22 characters long, so mid(22) leaves just the altered version.
    EXPECT_TRUE(erro.contains("the plug-in " + lib + "/libkorav_station.so is version " +
                              QString::fromLatin1(outra.mid(22)) + ", korav-host is " + version::text()))
        << erro.toStdString();
    EXPECT_TRUE(erro.contains("a second plug-in " + bin + "/libkorav_station.so")) << erro.toStdString();
    EXPECT_TRUE(QFile::exists(raiz + "/var/log/korav/korav-host.log")) << "the tree's own log folder";
}

}  // namespace

namespace {

// The host killed while the database refuses the station's rows: the box's waiting exception row
// is in the file beside the settings, and the host started again once the database takes rows
// writes it, so the box fed again is refused as used instead of being booked twice.
TEST_F(HostTest, AWaitingRowOutlivesAKilledHost) {
    ambiente.remove("KORAV_STATION_PENDING_ROWS_FILE");  // beside the settings, as installed
    const QString pendentes = pasta.filePath("korav-excecoes-pendentes.jsonl");
    // The trigger is stored in the database file, so it also binds the host's connection. It
    // refuses one table only: the box's entry row is still written while its row in this table
    // fails.
    sql("create trigger recusa_linhas before insert on korav_pcp__producao_automatica begin "
        "select raise(abort, 'banco fora'); end");
    const QStringList argumentos = {"--headless", "--line", kLinha, "--start"};
    {
        // The inner scope destroys the first process and socket before the second host needs the
        // same port.
        QProcess host;
        inicia(host, argumentos);
        QTcpSocket esteira;
        conecta(host, esteira);
        ASSERT_EQ(esteira.state(), QAbstractSocket::ConnectedState)
            << host.readAllStandardError().toStdString();
        esteira.write(net::toCp1252("000200310000003001100004%19850g"));
        esteira.flush();
        QElapsedTimer espera;
        espera.start();
        // Replies are read and dropped; what counts is the file appearing. The kill must come
        // after it, since a killed process gets no chance to save anything and only what is
        // already on disk survives.
        while (!QFile::exists(pendentes) && espera.elapsed() < 30000) {
            esteira.waitForReadyRead(100);
            esteira.readAll();
        }
        ASSERT_TRUE(QFile::exists(pendentes)) << host.readAllStandardOutput().toStdString();
        host.kill();
        ASSERT_TRUE(host.waitForFinished(10000));
    }
    // The highest id is taken as the box just booked. On an empty table max gives null, which
    // reads as 0 and fails the next check.
    const long long entrada = sql("select max(id_lote_entrada) from korav_pcp__lote_entrada");
    ASSERT_GT(entrada, 0);
    const std::string nomeada =
        "select count(*) from korav_pcp__producao_automatica where id_lote_entrada = " +
        std::to_string(entrada);
    // Confirms that the trigger really held the row back; otherwise the later count of 1 would
    // prove nothing about the restart.
    ASSERT_EQ(sql(nomeada), 0);

    sql("drop trigger recusa_linhas");
    QProcess host;
    inicia(host, argumentos);
    // One clock serves both waits: the row has 30 s to appear, and the file must be gone by 40 s
    // from the same start. The count must then be exactly 1, so a row written twice fails too.
    QElapsedTimer espera;
    espera.start();
    while (sql(nomeada) == 0 && espera.elapsed() < 30000) QThread::msleep(100);
    EXPECT_EQ(sql(nomeada), 1) << host.readAllStandardOutput().toStdString();
    while (QFile::exists(pendentes) && espera.elapsed() < 40000) QThread::msleep(50);
    EXPECT_FALSE(QFile::exists(pendentes)) << "the written row leaves the file";
    QTcpSocket esteira;
    conecta(host, esteira);
    ASSERT_EQ(esteira.state(), QAbstractSocket::ConnectedState);
    // Only the figures after the percent sign differ from the first feed, 19900 instead of 19850,
    // so the refusal cannot rest on comparing whole messages.
    esteira.write(net::toCp1252("000200310000003001100004%19900g"));
    QByteArray resposta;
    // Collects pieces until the word is present. It is plain ASCII, so it can be searched for in
    // the raw bytes before decoding.
    while (!resposta.contains("ERROR") && esteira.waitForReadyRead(30000))
        resposta += esteira.readAll();
    EXPECT_EQ(net::fromCp1252(resposta).rfind("400: ERROR_0005", 0), 0u)
        << net::fromCp1252(resposta);
    EXPECT_EQ(sql("select count(*) from korav_pcp__lote_entrada where id_lote_entrada > " +
                  std::to_string(entrada)),
              0)
        << "the box was booked a second time";
    host.terminate();
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
}

// A box booked by a headless station, its label printed again from the terminal: the same label,
// nothing booked; a box number that was never booked prints nothing.
TEST_F(HostTest, ReprintFromTheTerminalPrintsTheBoxLabelAgainAndRefusesAnUnknownBox) {
    support::ImpressoraSimulada impressora;
    ASSERT_TRUE(impressora.ok());
    sql("update korav_pcp__parametro_balanca set porta_impressora_1 = '" + impressora.endereco() +
        "'");
    ambiente.insert("KORAV_PRINT_LABEL_PAUSE_MS", "0");
    QProcess host;
    inicia(host, {"--headless", "--line", kLinha, "--start"});
    QTcpSocket esteira;
    conecta(host, esteira);
    ASSERT_EQ(esteira.state(), QAbstractSocket::ConnectedState);
    esteira.write(net::toCp1252("000200310000003001100004%19850g"));
    QByteArray resposta;
    while (resposta.isEmpty() && esteira.waitForReadyRead(30000)) resposta += esteira.readAll();
    // Exact equality, unlike the first test: with a printer answering, no label error may follow
    // the booking reply. The single label counted below is the baseline for the reprint.
    ASSERT_EQ(net::fromCp1252(resposta), "200: Transação OK");
    host.terminate();
    ASSERT_TRUE(host.waitForFinished(60000));
    ASSERT_EQ(impressora.etiquetas(), 1);

    // The helper returns integers only, and the box number is needed as text exactly as stored.
    // Descending order puts the newest entry in the first row.
    sqlite3* db = nullptr;
    sqlite3_open(banco.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "select numero_caixa from korav_pcp__lote_entrada order by "
                       "id_lote_entrada desc",
                       -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // SQLite owns this text and releases it with the statement, so it is copied into a QString
    // before the finalize.
    const QString numero =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    const long long lotes = sql("select count(*) from korav_pcp__lote_entrada");

    QProcess reimpressao;
    inicia(reimpressao, {"--reprint", numero});
    ASSERT_TRUE(reimpressao.waitForFinished(60000));
    const QString saida = QString::fromUtf8(reimpressao.readAllStandardOutput());
    EXPECT_EQ(reimpressao.exitCode(), 0) << reimpressao.readAllStandardError().toStdString();
    EXPECT_TRUE(saida.contains("Reimpressão da caixa " + numero + " pelo usuário OPERADOR"))
        << saida.toStdString();
    // The simulated printer may count the label slightly after the host has exited, so the count
    // is polled for up to 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return impressora.etiquetas() == 2; }, 5000));
    EXPECT_EQ(impressora.textos()[0], impressora.textos()[1]) << "the same label";
    EXPECT_EQ(sql("select count(*) from korav_pcp__lote_entrada"), lotes);

    QProcess desconhecida;
    inicia(desconhecida, {"--reprint", "99999999"});
    ASSERT_TRUE(desconhecida.waitForFinished(60000));
    EXPECT_EQ(desconhecida.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(desconhecida.readAllStandardError()).contains("não encontrada"));
    // Something that should not happen cannot be waited for, so a short pause gives a stray label
    // time to arrive before the count is checked again.
    QTest::qWait(200);
    EXPECT_EQ(impressora.etiquetas(), 2);
}

}  // namespace
