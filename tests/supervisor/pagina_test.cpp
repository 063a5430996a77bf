// The page as a person sees it: headless Chromium, driven through the DevTools protocol on a pipe,
// loads the page from the real korav-supervisor on a known plant while boxes are booked, and the
// page after its scripts ran must show every line's tile with the right counts, a new box within
// 5 s, markup in a product's description as plain characters, a stale-data notice while the
// supervisor is gone, and its recovery.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <functional>

#include "planta.h"

// Runs the real supervisor and a headless browser as child processes around one SQLite file, then
// compares what the page renders with what the database holds. Chromium turns each command into
// one JSON message and matches the answer by its id, and Avalia, Espera and Tiles build on that to
// read the page repeatedly until it meets a condition or time runs out. Programa starts the
// supervisor and learns its address from the line it prints. The tests create a target, attach to
// it and store the session id before they send page commands, because those commands are routed by
// that id. The fixtures own the database connection, and the tests' local browser and supervisor
// are gone before TearDown closes it.
extern char** environ;

namespace {

// Chromium with its DevTools protocol on fds 3 (commands) and 4 (answers and events).
class Chromium {
  public:
    // Empty when chromium is not on the PATH; the fixtures skip their tests on that.
    static std::string Programa() {
        return QStandardPaths::findExecutable("chromium").toStdString();
    }
    // On a failed pipe or spawn pid_ stays -1, so callers must check vivo() before sending
    // anything.
    explicit Chromium(const std::string& perfil) {
        int comandos[2], respostas[2];
        // Close-on-exec keeps the original descriptors out of the browser. The copies that dup2
        // puts on 3 and 4 do not carry the flag, so those are the ends the browser sees.
        if (pipe2(comandos, O_CLOEXEC) || pipe2(respostas, O_CLOEXEC)) return;
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_adddup2(&acoes, comandos[0], 3);
        posix_spawn_file_actions_adddup2(&acoes, respostas[1], 4);
        posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {Programa(), "--headless", "--disable-gpu", "--disable-quic",
                                         "--no-first-run", "--disable-background-networking",
                                         "--disable-component-update", "--disable-sync",
                                         "--user-data-dir=" + perfil, "--remote-debugging-pipe"};
        if (geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses root
        args.push_back("about:blank");
        // These pointers lead into the strings of args, so args must not change or go away before
        // the spawn. The null pointer ends the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn does not search the PATH, so argv[0] has to be the full path from
        // Programa(). It returns an error number instead of setting errno.
        if (posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&acoes);
        // The parent gives up the browser's ends. If it kept respostas[1] open, a read after the
        // browser's death would never see the end of the stream.
        close(comandos[0]);
        close(respostas[1]);
        escrita_ = comandos[1];
        leitura_ = respostas[0];
    }
    // Asks the browser to close, gives it up to 50 checks 100 ms apart, about 5 s, and kills it
    // only after that. The pipes are closed last because the request travels over them.
    ~Chromium() {
        if (pid_ > 0) {
            Envia("Browser.close", {});
            for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(100000);
            // If the loop already collected the child, this returns -1 rather than 0, so no signal
            // goes to a pid that is no longer ours.
            if (waitpid(pid_, nullptr, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        close(escrita_);
        close(leitura_);
    }
    bool vivo() const { return pid_ > 0; }

    // Sends a command and waits for its answer (events met meanwhile go to aoEvento).
    QJsonObject Envia(const QString& metodo, const QJsonObject& params, int esperaMs = 15000) {
        // Ids start at 1 because an event has no id and toInt() reads that as 0, which must never
        // match a command.
        const int id = ++ultimo_;
        QJsonObject m{{"id", id}, {"method", metodo}, {"params", params}};
        // Target and Browser commands address the browser itself; the others need the session id
        // to reach the attached page.
        if (!sessao_.isEmpty() && !metodo.startsWith("Target.") && !metodo.startsWith("Browser."))
            m["sessionId"] = sessao_;
        QByteArray texto = QJsonDocument(m).toJson(QJsonDocument::Compact);
        // On the pipe a zero byte ends each message, in both directions.
        texto.append('\0');
        if (::write(escrita_, texto.constData(), texto.size()) != texto.size()) return {};
        QElapsedTimer t;
        t.start();
        // Each read gets only what is left of the time: with 15000 ms allowed and 4000 gone, Le is
        // given 11000.
        while (t.elapsed() < esperaMs) {
            const QJsonObject r = Le(esperaMs - int(t.elapsed()));
            if (r.isEmpty()) break;
            // An answer to an earlier command that timed out has another id and no method, so it
            // is dropped here instead of being taken for this one.
            if (r["id"].toInt() == id) return r;
            if (r.contains("method") && aoEvento) aoEvento(r);
        }
        return {};
    }
    void Sessao(const QString& s) { sessao_ = s; }
    // Called from inside Envia, so events are noticed only while some command waits for its
    // answer. While it is unset, events are discarded.
    std::function<void(const QJsonObject&)> aoEvento;

    // The value of a JavaScript expression in the page.
    QJsonValue Avalia(const QString& expressao) {
        // The outer result is the protocol's answer and the inner one the evaluated object. If no
        // answer came, every step yields an empty object and the final value is undefined, which
        // reads as 0, false or an empty string.
        const QJsonObject r =
            Envia("Runtime.evaluate", {{"expression", expressao}, {"returnByValue", true}});
        return r["result"].toObject()["result"].toObject()["value"];
    }

  private:
    // Returns one whole message, or an empty object on timeout, error or end of stream. Bytes past
    // the message stay in buffer_: after reading two messages and half a third, the first is
    // returned, the second waits ready and the half is completed by later reads.
    QJsonObject Le(int esperaMs) {
        while (true) {
            // The buffer is searched before polling, since one read can bring several messages and
            // poll would wait for bytes that have already arrived.
            const qsizetype fim = buffer_.indexOf('\0');
            if (fim >= 0) {
                const QByteArray m = buffer_.left(fim);
                buffer_.remove(0, fim + 1);
                return QJsonDocument::fromJson(m).object();
            }
            pollfd p{leitura_, POLLIN, 0};
            // The remaining time can reach zero or below, and a negative timeout would make poll
            // wait forever, hence at least 1 ms.
            if (poll(&p, 1, std::max(1, esperaMs)) <= 0) return {};
            char b[65536];
            const ssize_t n = ::read(leitura_, b, sizeof b);
            if (n <= 0) return {};
            buffer_.append(b, n);
        }
    }
    pid_t pid_ = -1;
    int escrita_ = -1, leitura_ = -1;
    int ultimo_ = 0;
    QString sessao_;
    QByteArray buffer_;
};

// korav-supervisor itself, on the plant's file.
class Programa {
  public:
    // Waits for the program's first output line, which tells the address really in use; with port
    // 0 the system picks it. If the start fails or no address is printed, url_ stays empty, and
    // the tests assert on that.
    Programa(const std::string& arquivo, const std::string& escuta, const std::string& token) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORAV_SUPERVISOR_TOKEN", QString::fromStdString(token));
        p_.setProcessEnvironment(env);
        p_.start(KORAV_SUPERVISOR_BIN,
                 {"--db", QString::fromStdString(arquivo), "--listen", QString::fromStdString(escuta)});
        if (!p_.waitForStarted(5000)) return;
        QElapsedTimer t;
        t.start();
        while (!p_.canReadLine() && t.elapsed() < 10000) p_.waitForReadyRead(200);
        const QString linha = QString::fromUtf8(p_.readLine());
        const qsizetype i = linha.indexOf("http://");
        if (i >= 0) url_ = linha.mid(i, linha.indexOf('/', i + 7) + 1 - i).toStdString();
    }
    // Returns after the process has ended, or after the waits run out. The restart on the same
    // port relies on the old process being gone.
    ~Programa() {
        p_.terminate();
        if (!p_.waitForFinished(5000)) p_.kill();
        p_.waitForFinished(2000);
    }
    const std::string& url() const { return url_; }

  private:
    QProcess p_;
    std::string url_;
};

// A known plant in a temporary file, written by the test through escritor while the supervisor
// process reads the same file.
class Pagina : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip leaves SetUp here, but TearDown still runs, then with handle still null.
        if (Chromium::Programa().empty()) GTEST_SKIP() << "chromium is not installed";
        arquivo = planta::ArquivoVazio(dir);
        escritor.adopt(handle = erp::openDatabase(arquivo));
        agora = planta::Agora("SUPERVISOR_TESTE");
        // The count that Preenche returns is kept because the expected boxes-a-minute figure is
        // built from it.
        recentes = planta::Preenche("SUPERVISOR_TESTE", agora);
    }
    void TearDown() override {
        // escritor works on the adopted handle, so it lets go before the handle itself is closed.
        escritor.close();
        erp::closeDatabase(handle);
    }
    QTemporaryDir dir;
    std::string arquivo;
    sqlite3* handle = nullptr;
    db::Database escritor{"SUPERVISOR_TESTE"};
    double agora = 0;
    int recentes = 0;
};

// Waits until the expression (JSON text in the page) satisfies pronto; the last value.
QJsonValue Espera(Chromium& c, const QString& expressao, const std::function<bool(const QJsonValue&)>& pronto,
                  int ms, qint64* levou = nullptr) {
    // Evaluates about every 100 ms until pronto accepts the value. On timeout the last value is
    // returned all the same, so the caller must check it; levou receives the elapsed time in
    // either case.
    QElapsedTimer t;
    t.start();
    QJsonValue v;
    while (t.elapsed() < ms) {
        v = c.Avalia(expressao);
        if (pronto(v)) break;
        usleep(100000);
    }
    if (levou) *levou = t.elapsed();
    return v;
}

// The result is turned into text so that it comes back as one string value. A field missing from a
// tile becomes null, which later reads as an empty string and fails the comparison instead of
// throwing in the page.
const char* kTiles = R"(JSON.stringify([...document.querySelectorAll('.tile')].map(t => {
  const c = n => { const e = t.querySelector('[data-campo=' + n + ']'); return e ? e.textContent : null; };
  return {id: t.dataset.linha, titulo: t.querySelector('h2').textContent, estado: c('estado'),
          registradas: c('registradas'), rejeitadas: c('rejeitadas'), quilos: c('quilos'),
          porMinuto: c('por-minuto'), erros: c('erros')};
})))";

// An undefined value or text that is not JSON gives an empty array, so a page that is still
// loading counts as zero tiles.
QJsonArray Tiles(const QJsonValue& v) {
    return QJsonDocument::fromJson(v.toString().toUtf8()).array();
}

// Goes through one page's life in order: first load, markup, a new box, supervisor gone,
// supervisor back. Each phase builds on the state left by the one before, such as the three boxes
// that become four.
TEST_F(Pagina, EveryLinesTileLiveMarkupAsTextAndStaleDataNotice) {
    const std::string token = "t0k3n-da-planta";
    auto supervisor = std::make_unique<Programa>(arquivo, "127.0.0.1:0", token);
    ASSERT_FALSE(supervisor->url().empty());
    const std::string url = supervisor->url();
    QTemporaryDir perfil;
    Chromium c(perfil.path().toStdString());
    ASSERT_TRUE(c.vivo());
    int dialogos = 0;
    // Had a script in the data opened a dialog, it would be counted here; the total is checked at
    // the end, after all the commands that could have read the event.
    c.aoEvento = [&](const QJsonObject& e) {
        if (e["method"].toString() == "Page.javascriptDialogOpening") ++dialogos;
    };
    const QJsonObject alvo = c.Envia("Target.createTarget", {{"url", "about:blank"}});
    const QString alvoId = alvo["result"].toObject()["targetId"].toString();
    ASSERT_FALSE(alvoId.isEmpty()) << QJsonDocument(alvo).toJson().toStdString();
    // Flattened mode lets commands for the page travel on the same pipe, marked with the session
    // id returned here.
    const QJsonObject ligado =
        c.Envia("Target.attachToTarget", {{"targetId", alvoId}, {"flatten", true}});
    c.Sessao(ligado["result"].toObject()["sessionId"].toString());
    // Page events, the dialog one among them, are sent only after this, so it comes before the
    // navigation.
    c.Envia("Page.enable", {});
    // The token in the address, line 2 (the one with the product holding markup) opened.
    c.Envia("Page.navigate", {{"url", QString::fromStdString(url + "?token=" + token + "&linha=2")}});

    QJsonArray tiles = Tiles(Espera(c, kTiles, [](const QJsonValue& v) { return Tiles(v).size() == 2; }, 20000));
    ASSERT_EQ(tiles.size(), 2) << "the page never showed its tiles";
    const QJsonObject um = tiles[0].toObject(), dois = tiles[1].toObject();
    EXPECT_EQ(um["titulo"].toString(), "LINHA 01 - EMBALAGEM");
    EXPECT_EQ(um["estado"].toString(), QString::fromUtf8("Em produção"));
    EXPECT_EQ(um["registradas"].toString(), "3");
    EXPECT_EQ(um["rejeitadas"].toString(), "3");
    EXPECT_EQ(um["quilos"].toString(), "33,750");  // the station's decimal comma
    // The count becomes the digit after the comma: 3 recent boxes give "0,3". This form holds only
    // for a count below ten.
    EXPECT_EQ(um["porMinuto"].toString(), QString("0,%1").arg(recentes));  // boxes a minute
    EXPECT_TRUE(um["erros"].toString().contains("ERROR_0009: 2"));
    EXPECT_EQ(dois["estado"].toString(), "sem sinal");
    EXPECT_EQ(dois["registradas"].toString(), "2");
    EXPECT_EQ(dois["rejeitadas"].toString(), "1");
    EXPECT_EQ(dois["quilos"].toString(), "22,500");

    // The product's description holds markup: the page shows its characters and runs nothing.
    const QString marcacao = QString::fromUtf8(planta::kMarcacao);
    // textContent gives the characters as displayed, so the raw markup can be found in it only if
    // it was not parsed into elements.
    const QJsonValue caixas = Espera(
        c, "document.querySelector('#caixas tbody').textContent",
        [&](const QJsonValue& v) { return v.toString().contains(marcacao); }, 10000);
    EXPECT_TRUE(caixas.toString().contains(marcacao)) << caixas.toString().toStdString();
    EXPECT_EQ(c.Avalia("document.querySelectorAll('img').length").toInt(), 0);
    EXPECT_EQ(c.Avalia("document.querySelectorAll('#caixas tbody tr.erro').length").toInt(), 1);
    EXPECT_EQ(c.Avalia("document.querySelectorAll('#lotes tbody tr').length").toInt(), 1);

    // A station books a box on line 1: the tile shows it within 5 s.
    planta::Caixa("SUPERVISOR_TESTE", 12, db::Value(1), planta::Agora("SUPERVISOR_TESTE"),
                  "Gerado Lote Entrada", 0, 10.0);
    // The clock starts inside Espera, after the box is written. The wait allows 8 s although the
    // limit is 5, so a slow page reports its real delay instead of merely timing out.
    qint64 levou = 0;
    // The size is tested first so that an empty answer is never indexed.
    tiles = Tiles(Espera(c, kTiles, [](const QJsonValue& v) {
        return Tiles(v).size() == 2 && Tiles(v)[0].toObject()["registradas"].toString() == "4";
    }, 8000, &levou));
    EXPECT_EQ(tiles[0].toObject()["registradas"].toString(), "4");
    // 33,750 plus the new box's 10 kilos.
    EXPECT_EQ(tiles[0].toObject()["quilos"].toString(), "43,750");
    EXPECT_LT(levou, 5000);

    // The supervisor goes away: the page says its data is stale, and keeps the last tiles.
    const std::string porta = url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
    // Destroying the object ends the process and waits for it, so its port can be taken again
    // below.
    supervisor.reset();
    const QJsonValue aviso = Espera(
        c, "document.getElementById('aviso').hidden ? '' : document.getElementById('aviso').textContent",
        [](const QJsonValue& v) { return !v.toString().isEmpty(); }, 8000);
    EXPECT_TRUE(aviso.toString().startsWith("Dados desatualizados")) << aviso.toString().toStdString();
    EXPECT_EQ(Tiles(c.Avalia(kTiles)).size(), 2);
    // It comes back on the same address: the notice goes by itself.
    supervisor = std::make_unique<Programa>(arquivo, "127.0.0.1:" + porta, token);
    // The open page still belongs to the old address, so recovery can be observed only if the new
    // process has the same one.
    ASSERT_EQ(supervisor->url(), url);
    EXPECT_TRUE(Espera(c, "document.getElementById('aviso').hidden",
                       [](const QJsonValue& v) { return v.toBool(); }, 8000)
                    .toBool());
    EXPECT_EQ(dialogos, 0);
}

// The demo plant in a file, a real station (korav-host) on the Torfresma line fed box by box by
// the Torfresma system's simulator, and the page: every line's tile shows what the station rows
// say, and each new box is on the page within 5 s.
class PaginaDemo : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Chromium::Programa().empty()) GTEST_SKIP() << "chromium is not installed";
        arquivo = dir.filePath("demo.db").toStdString();
        erp::createDatabase(arquivo, "SENHADEMO1");
        leitor.adopt(handle = erp::openDatabase(arquivo));
        QTcpServer livre;
        ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
        porta = livre.serverPort();
        livre.close();
        planta::Executa("SUPERVISOR_TESTE",
                        "update korav_pcp.linha_producao set port_automatizacao = :p"
                        " where id_linha_producao = 3", {{"p", db::Value(int(porta))}});
        planta::Executa("SUPERVISOR_TESTE",
                        "update korav_pcp.parametro_balanca set porta_impressora_1 = '/dev/null'", {});
        // ini closes when SetUp ends, which puts its contents on disk before the test starts the
        // station. The role password repeats the one passed to createDatabase.
        QFile ini(dir.filePath("korav.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[database]\nuser=OPERADOR\nrole_password=SENHADEMO1\n");
    }
    void TearDown() override {
        // The simulator is stopped before the station it feeds, and both before the database is
        // closed. A process that never started, as after a skip, is passed over.
        for (QProcess* p : {&simulador, &host}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(20000)) p->kill();
            p->waitForFinished(5000);
        }
        leitor.close();
        erp::closeDatabase(handle);
    }
    // Per line, the day's booked and rejected station rows, as the tiles must show them.
    std::map<int, std::pair<int, int>> Contagens() {
        db::Query q("SUPERVISOR_TESTE");
        q.setSql(
            "select id_linha_producao,"
            " sum(case when mensagem_erro = 'Gerado Lote Entrada' then 1 else 0 end) r,"
            " sum(case when mensagem_erro like 'ERROR%' then 1 else 0 end) e"
            " from korav_pcp.producao_automatica where data_criacao >= trunc(sysdate)"
            " and id_linha_producao is not null group by id_linha_producao");
        q.open();
        // A line without rows today is absent from the map, and operator[] then gives 0/0 for it.
        // Rows whose message is neither of the two kinds count on neither side.
        std::map<int, std::pair<int, int>> c;
        for (; !q.eof(); q.next())
            c[q.fieldByName("id_linha_producao").asInteger()] = {q.fieldByName("r").asInteger(),
                                                                  q.fieldByName("e").asInteger()};
        return c;
    }
    QTemporaryDir dir;
    std::string arquivo;
    sqlite3* handle = nullptr;
    db::Database leitor{"SUPERVISOR_TESTE"};
    quint16 porta = 0;
    QProcess host, simulador;
};

// Works in two parts: while boxes are being booked it times how long each increase takes to reach
// the page, then, with the simulator finished, it compares all tiles with the rows.
TEST_F(PaginaDemo, EveryTileShowsTheRowsAndEachNewBoxWithin5sWhileAStationBooks) {
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert("KORAV_SETTINGS", dir.filePath("korav.ini"));
    ambiente.insert("ClientName", "ESTACAO-DEMO");
    host.setProcessEnvironment(ambiente);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.setStandardOutputFile(dir.filePath("host.log"));
    host.start(KORAV_HOST_BIN, {"--db", QString::fromStdString(arquivo), "--headless", "--line",
                                "LINHA 03 - ESTEIRA TORFRESMA", "--start"});
    ASSERT_TRUE(host.waitForStarted());
    simulador.setStandardOutputFile(dir.filePath("caixas.log"));
    simulador.setStandardErrorFile(dir.filePath("simulador.log"));
    simulador.start(KORAV_SIM_BIN, {"torfresma", "--host", "127.0.0.1", "--port", QString::number(porta),
                                    "--connect-wait", "60", "--db", QString::fromStdString(arquivo),
                                    "--boxes", "8", "--interval", "1500"});
    ASSERT_TRUE(simulador.waitForStarted());

    Programa supervisor(arquivo, "127.0.0.1:0", "");
    ASSERT_FALSE(supervisor.url().empty());
    QTemporaryDir perfil;
    Chromium c(perfil.path().toStdString());
    ASSERT_TRUE(c.vivo());
    const QJsonObject alvo = c.Envia("Target.createTarget", {{"url", "about:blank"}});
    const QJsonObject ligado = c.Envia(
        "Target.attachToTarget",
        {{"targetId", alvo["result"].toObject()["targetId"].toString()}, {"flatten", true}});
    c.Sessao(ligado["result"].toObject()["sessionId"].toString());
    c.Envia("Page.navigate", {{"url", QString::fromStdString(supervisor.url())}});

    // A missing tile gives -1, which is below any count, so waiting goes on and it cannot pass for
    // a tile showing zero.
    auto registradasNaPagina = [&](int linha) {
        for (const QJsonValue& t : Tiles(c.Avalia(kTiles)))
            if (t["id"].toString().toInt() == linha) return t["registradas"].toString().toInt();
        return -1;
    };
    // Each box the station books shows on line 3's tile within 5 s of its row.
    int vistos = 0;
    qint64 pior = 0;
    QElapsedTimer total;
    total.start();
    // Boxes booked before this point are the baseline and are not timed. vistos counts increases,
    // not boxes: going from 2 to 4 between two looks is one.
    int ultimo = Contagens()[3].first;
    while (vistos < 3 && total.elapsed() < 90000) {
        const int agora = Contagens()[3].first;
        if (agora > ultimo) {
            // The delay is measured from the moment the row is seen in the database, which is
            // checked about every 50 ms.
            QElapsedTimer t;
            t.start();
            while (registradasNaPagina(3) < agora && t.elapsed() < 8000) usleep(50000);
            pior = std::max(pior, t.elapsed());
            // The page may already be ahead of the count read earlier, so more than agora is also
            // right.
            EXPECT_GE(registradasNaPagina(3), agora);
            ultimo = agora;
            ++vistos;
        }
        usleep(50000);
    }
    EXPECT_EQ(vistos, 3) << "the station booked fewer boxes than expected (see " << dir.path().toStdString() << ")";
    EXPECT_LT(pior, 5000);

    // Once the simulator is done, every line's tile shows exactly what its rows say.
    ASSERT_TRUE(simulador.waitForFinished(120000));
    QElapsedTimer t;
    t.start();
    std::string diferencas;
    do {
        // Cleared on each round, so a failure reports only the differences that remained in the
        // last comparison.
        diferencas.clear();
        const auto contagens = Contagens();
        const QJsonArray tiles = Tiles(c.Avalia(kTiles));
        // Without this check an empty page would have no tiles to compare and would pass as having
        // no differences.
        if (tiles.size() < 6) diferencas = "only " + std::to_string(tiles.size()) + " tiles";
        for (const QJsonValue& tile : tiles) {
            const int id = tile["id"].toString().toInt();
            const auto it = contagens.find(id);
            // A tile whose line has no rows today must show 0/0.
            const auto esperado = it == contagens.end() ? std::pair<int, int>{0, 0} : it->second;
            if (tile["registradas"].toString().toInt() != esperado.first ||
                tile["rejeitadas"].toString().toInt() != esperado.second)
                diferencas += "line " + std::to_string(id) + ": page " +
                              tile["registradas"].toString().toStdString() + "/" +
                              tile["rejeitadas"].toString().toStdString() + ", rows " +
                              std::to_string(esperado.first) + "/" + std::to_string(esperado.second) + "; ";
        }
        if (diferencas.empty()) break;
        // The page follows the database with some delay, so a mismatch is compared again every 200
        // ms for up to 6 s before it counts.
        usleep(200000);
    } while (t.elapsed() < 6000);
    EXPECT_EQ(diferencas, "");
    // Rules out a match in which both the page and the rows stayed at zero.
    EXPECT_GT(Contagens()[3].first, 0);
}

}  // namespace
