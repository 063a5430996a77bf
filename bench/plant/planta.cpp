// korav-plant: a packing hall at full pace. N stations (a korav-host each) on the N lines of a
// plant made by korav-sql --init-plant, each fed by korav-sim torfresma as fast as the station
// answers, with the label pause of a real printer and the labels going to korav-sim printer; on
// one embedded file or on one private PostgreSQL (as the tests make it), whose outage can be
// played mid-run. It prints, per interval and at the end, the boxes booked per line and in all,
// each station's send to reply time beyond the label pause (p50, p99), the server's and each
// host's processor and memory, and the station rows per outcome; then it checks the rows as the
// multi-station test does and exits 1 on any fault.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "erp/erp.h"
#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/odbc.h"
#include "platform/db/query.h"
#include "support/pg_server.h"
#include "support/statement.h"

namespace {

volatile sig_atomic_t pedidoParar = 0;

const char* kUso =
    "usage: korav-plant --lines N (--minutes M | --seconds S) [--server] [--outage S]\n"
    "                   [--label-pause MS] [--every S] [--dir FOLDER] [--max-connections N]\n"
    "                   [--twice] [--kill] [--empty]\n"
    "  N stations on N plant lines, each fed at the pace its answers allow (with the label pause,\n"
    "  800 ms by default); on an embedded file, or with --server on a private PostgreSQL. Each\n"
    "  line gets pre-labels for 75 boxes a minute: a shorter pause feeds them all sooner.\n"
    "  --outage S         stops the server (as a crash) for S seconds halfway through the run\n"
    "  --every S          figures every S seconds (60)\n"
    "  --statements       the server logs every statement; the run ends with what a box sent,\n"
    "                     statement by statement, with its count per box and server time\n"
    "  --dir FOLDER       keeps the logs and the database there, an earlier run's replaced (else\n"
    "                     a temporary folder, kept only when the run fails)\n"
    "  --max-connections  the server's max_connections: a station that cannot connect says so;\n"
    "                     with --outage, other sessions take the free connections for 15 s\n"
    "                     when the server is back\n"
    "  --twice            a second station started on the first line\n"
    "  --kill             the first line's host killed with -9 mid-run and started again\n"
    "  --empty            the last line's pre-labels all used before the run\n"
    "Exit 0 when every box has its row, nothing is doubled and every station ended cleanly;\n"
    "77 when --server is asked and PostgreSQL or its ODBC driver is not installed.\n";

constexpr const char* kSenhaFuncao = "PLANTA1";

struct Opcoes {
    int linhas = 0;
    double segundos = 0;
    bool servidor = false;
    double queda = 0;
    int pausa = 800;
    double cada = 60;
    std::string pasta;
    int maxConexoes = 0;
    bool duasVezes = false, mata = false, vazia = false;
    bool comandos = false;
};

// The cores this run may use (taskset narrows them), which is what its figures are of.
int nucleos() {
    cpu_set_t c;
    return sched_getaffinity(0, sizeof c, &c) == 0 ? CPU_COUNT(&c)
                                                     : int(sysconf(_SC_NPROCESSORS_ONLN));
}

long tiquesPorSegundo() {
    static const long t = sysconf(_SC_CLK_TCK);
    return t;
}

// utime + stime of a process in clock ticks, and its parent; -1 when it is gone.
struct Stat {
    long long tiques = -1;
    int pai = 0;
};
Stat statDe(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string texto;
    std::getline(f, texto);
    Stat s;
    const size_t fim = texto.rfind(')');
    if (fim == std::string::npos) return s;
    std::istringstream resto(texto.substr(fim + 2));
    std::string campo;
    std::vector<std::string> c;
    while (resto >> campo) c.push_back(campo);
    // After the name: state(0) ppid(1) ... utime(11) stime(12)
    if (c.size() < 13) return s;
    s.pai = std::atoi(c[1].c_str());
    s.tiques = std::atoll(c[11].c_str()) + std::atoll(c[12].c_str());
    return s;
}
long rssKb(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string l;
    while (std::getline(f, l))
        if (l.rfind("VmRSS:", 0) == 0) return std::atol(l.c_str() + 6);
    return 0;
}

// Processor used by a set of processes between two readings, each process counted from its last
// reading (or whole, when new).
struct Consumo {
    std::map<int, long long> ultimo;
    long long soma(const std::vector<int>& pids) {
        long long total = 0;
        std::map<int, long long> agora;
        for (int pid : pids) {
            const Stat s = statDe(pid);
            if (s.tiques < 0) continue;
            auto it = ultimo.find(pid);
            total += s.tiques - (it == ultimo.end() ? 0 : it->second);
            agora[pid] = s.tiques;
        }
        ultimo = agora;
        return total;
    }
};

// The server's processes: the postmaster and its children.
std::vector<int> processosDoServidor(const std::string& pasta) {
    std::ifstream f(pasta + "/data/postmaster.pid");
    int mestre = 0;
    f >> mestre;
    std::vector<int> pids;
    if (mestre <= 0) return pids;
    pids.push_back(mestre);
    QDir proc("/proc");
    for (const QString& n : proc.entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = n.toInt(&ok);
        if (ok && statDe(pid).pai == mestre) pids.push_back(pid);
    }
    return pids;
}

double percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(std::ceil(p * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// One box as the supplier's system saw it.
struct Caixa {
    long long preEtiqueta = 0;
    std::string resposta;  // the answers, or "(no answer)" ...
    double ms = -1;        // send to first answer
    double quando = 0;     // seconds into the run when its line was read
};

struct Linha {
    int id = 0;
    std::string descricao;
    quint16 porta = 0;
    std::vector<long long> preEtiquetas;  // fed in this order
    bool semPreEtiquetas = false;         // the line's pre-labels deleted: its boxes have none
    bool recusada = false;                // its station's connection refused by the server
    std::unique_ptr<QProcess> host, simulador, segundo, impressora;
    qint64 pidHost = 0;
    std::vector<Caixa> caixas;  // answered so far, in order
    size_t lidoAte = 0;         // bytes of the simulator's output already read
    std::string resto;          // a line not yet complete
    int enviadas = -1;          // from the simulator's summary
    size_t marca = 0;           // caixas at the last figures
    Consumo cpu;
};

class Planta {
  public:
    explicit Planta(Opcoes o) : o_(std::move(o)) {}
    int roda();

  private:
    std::string arq(const std::string& nome) const { return pasta_ + "/" + nome; }
    void prepara();
    void sql(const std::string& texto);
    std::vector<std::vector<std::string>> linhasDe(const std::string& texto);
    QProcessEnvironment ambiente(const std::string& estacao = "ESTACAO-DEMO") const;
    int iniciaImpressora(Linha& l);
    void iniciaHost(Linha& l, std::unique_ptr<QProcess>& p, const std::string& nome);
    quint16 esperaPorta(Linha& l);
    void limpaPasta();
    void iniciaSimulador(Linha& l);
    void leRespostas(Linha& l);
    void figuras(bool final);
    int verifica();
    void encerra();
    void fechaBase();
    void ocupaConexoes();
    void comandosPorCaixa(int caixas);

    Opcoes o_;
    std::string pasta_;
    std::unique_ptr<support::PgServer> servidor_;
    std::string conexao_;
    db::Database base_{"Data_Base"};
    std::vector<std::unique_ptr<db::Database>> ocupadas_;  // other sessions after an outage
    static constexpr double kOcupadasS = 15;
    sqlite3* arquivo_ = nullptr;
    std::vector<std::unique_ptr<Linha>> linhas_;
    QElapsedTimer relogio_;
    double ultimasFiguras_ = 0;
    Consumo cpuServidor_;
    long long tiquesServidor_ = 0;
    std::streamoff inicioLog_ = 0;
    long long ultimaProducao_ = 0;  // the demo's station rows end here
    double quedaInicio_ = -1, quedaFim_ = -1;
    bool morto_ = false;
    double mortoEm_ = -1;
    int falhas_ = 0;
};

void Planta::sql(const std::string& texto) {
    db::Query q("Data_Base");
    q.setSql(texto);
    q.execSql();
}

std::vector<std::vector<std::string>> Planta::linhasDe(const std::string& texto) {
    return support::rowsOf(texto);
}

QProcessEnvironment Planta::ambiente(const std::string& estacao) const {
    QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
    a.insert("KORAV_SETTINGS", QString::fromStdString(arq("korav.ini")));
    a.insert("ClientName", QString::fromStdString(estacao));
    a.insert("KORAV_PRINT_LABEL_PAUSE_MS", QString::number(o_.pausa));
    if (servidor_) {
        a.insert("KORAV_DATABASE_ODBC", QString::fromStdString(conexao_));
        a.insert("KORAV_DATABASE_PASSWORD", QString::fromStdString(servidor_->password()));
    }
    return a;
}

// The plant's database, made by korav-sql as a plant's IT would make it, with the lines pointed
// at this machine's free ports and the labels at the printer sink.
void Planta::prepara() {
    {
        std::ofstream ini(arq("korav.ini"));
        ini << "[database]\nuser=OPERADOR\nrole_password=" << kSenhaFuncao << "\n";
        if (!o_.servidor) ini << "file=" << arq("planta.db") << "\n";
    }
    QProcess init;
    QProcessEnvironment a = ambiente();
    QStringList args;
    if (o_.servidor) {
        std::string opcoes;
        if (o_.maxConexoes > 0) opcoes = "-c max_connections=" + std::to_string(o_.maxConexoes);
        if (o_.comandos) opcoes += " -c log_min_duration_statement=0";
        servidor_ = std::make_unique<support::PgServer>(opcoes);
        std::string adm = servidor_->connectionString();
        db::Database admin("KORAV_PLANTA_ADMIN");
        admin.setServer({adm, servidor_->password()});
        admin.open();
        auto* b = static_cast<db::OdbcBackend*>(admin.server());
        // The demo's database user, whose lines the station lists (USER is the login).
        b->executeNative("CREATE ROLE operador LOGIN SUPERUSER PASSWORD '" +
                         servidor_->password() + "'");
        b->executeNative("CREATE DATABASE korav");
        admin.close();
        conexao_ = adm;
        conexao_.replace(conexao_.find("Database=postgres"), 17, "Database=korav");
        conexao_.replace(conexao_.find("Username=postgres"), 17, "Username=operador");
        a = ambiente();
        args << "--odbc" << QString::fromStdString(conexao_);
    } else {
        args << "--db" << QString::fromStdString(arq("planta.db"));
    }
    args << "--init-plant" << QString::number(o_.linhas);
    init.setProcessEnvironment(a);
    init.setProcessChannelMode(QProcess::MergedChannels);
    init.start(KORAV_SQL, args);
    if (!init.waitForFinished(600000) || init.exitCode() != 0)
        throw std::runtime_error("korav-sql --init-plant failed: " +
                                 init.readAll().toStdString());

    if (o_.servidor) {
        base_.setServer({conexao_, servidor_->password()});
        base_.open();
        static_cast<db::OdbcBackend*>(base_.server())->executeNative("ANALYZE");
    } else {
        arquivo_ = erp::openDatabase(arq("planta.db"));
        db::dialect::setSessionUser(arquivo_, "OPERADOR");
        base_.adopt(arquivo_);
    }

    ultimaProducao_ = std::stoll(
        linhasDe("select nvl(max(id_producao_automatica), 0) from korav_pcp.producao_automatica")
            [0][0]);
    // Enough boxes for the run at 75 a minute, and a margin.
    const int caixas = int(o_.segundos * 75 / 60 * 1.2) + 20;
    for (int n = 1; n <= o_.linhas; ++n) {
        auto l = std::make_unique<Linha>();
        l->id = 100 + n;
        // Port 0: each station listens where the system gives it room and says where in its
        // log, so no port picked here can be taken by another program meanwhile.
        sql("update korav_pcp.linha_producao set host_automatizacao = '127.0.0.1', "
            "port_automatizacao = 0 where id_linha_producao = " + std::to_string(l->id));
        l->descricao = linhasDe("select descricao from korav_pcp.linha_producao where "
                                "id_linha_producao = " + std::to_string(l->id))[0][0];
        // Each line's workstation prints to a label printer of its own.
        sql("update korav_pcp.parametro_balanca set porta_impressora_1 = 'tcp://127.0.0.1:" +
            std::to_string(iniciaImpressora(*l)) + "' where estacao = 'ESTACAO-" +
            std::to_string(l->id) + "'");
        for (auto& r : linhasDe("select p.id_pre_etiqueta from korav_pcp.pre_etiqueta p where "
                                "p.id_linha_producao = " + std::to_string(l->id) +
                                " and nvl(p.amostra, 'N') <> 'S' and not exists (select 1 from "
                                "korav_pcp.producao_automatica a where a.id_pre_etiqueta = "
                                "p.id_pre_etiqueta and a.id_lote_entrada is not null) order by "
                                "p.id_pre_etiqueta")) {
            if (int(l->preEtiquetas.size()) >= caixas) break;
            l->preEtiquetas.push_back(std::stoll(r[0]));
        }
        // A line with no pre-labels left: the boxes still come, with labels the ERP no longer has.
        if (o_.vazia && n == o_.linhas) {
            sql("delete from korav_pcp.pre_etiqueta where id_linha_producao = " +
                std::to_string(l->id));
            l->semPreEtiquetas = true;
        }
        linhas_.push_back(std::move(l));
    }
}

// The line's printer: korav-sim printer on a free port, which it tells on its first line.
int Planta::iniciaImpressora(Linha& l) {
    const std::string nome = "printer-" + std::to_string(l.id);
    l.impressora = std::make_unique<QProcess>();
    l.impressora->setStandardOutputFile(QString::fromStdString(arq(nome + ".out")));
    l.impressora->setStandardErrorFile(QString::fromStdString(arq(nome + ".log")));
    l.impressora->start(KORAV_SIM, {"printer", "--port", "0", "--dir",
                                    QString::fromStdString(arq("labels-" + std::to_string(l.id)))});
    int porta = 0;
    for (int i = 0; i < 100 && !porta; ++i) {
        QThread::msleep(50);
        std::ifstream f(arq(nome + ".out"));
        f >> porta;
    }
    if (!porta) throw std::runtime_error("the printer of line " + std::to_string(l.id) +
                                         " told no port");
    return porta;
}

// A folder given again starts empty of what an earlier run wrote there: its logs would answer
// for this run's stations (an old port, old boxes), its database would be the old plant.
void Planta::limpaPasta() {
    QDir pasta(QString::fromStdString(pasta_));
    const QStringList deUmaCorrida = {"korav.ini", "planta.db*", "host-*.log", "caixas-*.log",
                                      "simulador-*.log", "printer-*", "labels-*"};
    for (const QFileInfo& f : pasta.entryInfoList(deUmaCorrida, QDir::Files | QDir::Dirs |
                                                                    QDir::NoDotAndDotDot)) {
        if (f.isDir())
            QDir(f.filePath()).removeRecursively();
        else
            QFile::remove(f.filePath());
    }
}

void Planta::iniciaHost(Linha& l, std::unique_ptr<QProcess>& p, const std::string& nome) {
    p = std::make_unique<QProcess>();
    p->setProcessEnvironment(ambiente("ESTACAO-" + std::to_string(l.id)));
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(QString::fromStdString(arq(nome)), QIODevice::Append);
    p->start(KORAV_HOST, {"--headless", "--line", QString::fromStdString(l.descricao), "--start"});
    p->waitForStarted();
}

// The port the line's station listens on, as its log tells (0 when it never listened).
quint16 Planta::esperaPorta(Linha& l) {
    static const QRegularExpression escuta("Aguardando conexão da esteira Torfresma na porta (\\d+)");
    QElapsedTimer espera;
    espera.start();
    while (!l.porta && espera.elapsed() < 180000) {
        QFile f(QString::fromStdString(arq("host-" + std::to_string(l.id) + ".log")));
        // The last start's line: a host started again writes on after its first life.
        if (f.open(QIODevice::ReadOnly))
            for (auto it = escuta.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();)
                l.porta = quint16(it.next().captured(1).toUInt());
        // A host that ended (it could not open the database) will not listen.
        if (!l.porta && l.host &&
            (l.host->state() == QProcess::NotRunning || l.host->waitForFinished(0)))
            break;
        if (!l.porta) QThread::msleep(100);
    }
    return l.porta;
}

// A good box of the plant's product for each pre-label: 4 pieces, 19.85 kg gross in its bag.
void Planta::iniciaSimulador(Linha& l) {
    if (!esperaPorta(l)) {
        // What its host said last: a server refusing the connection names itself there.
        std::string ultima;
        std::ifstream log(arq("host-" + std::to_string(l.id) + ".log"));
        for (std::string linha; std::getline(log, linha);)
            if (linha.rfind("korav-host: ", 0) == 0) ultima = linha;
        const bool recusada = o_.maxConexoes > 0 && ultima.find("too many clients") != std::string::npos;
        std::printf("%sline %d: its station never listened, nothing fed; its host said: %s\n",
                    recusada ? "" : "FAULT: ", l.id, ultima.empty() ? "(nothing)" : ultima.c_str());
        if (!recusada) ++falhas_;
        l.recusada = recusada;
        return;
    }
    QStringList args = {"torfresma", "--host", "127.0.0.1", "--port", QString::number(l.porta),
                        "--connect-wait", "180", "--reply-wait", "10", "--quiet", "5", "--reconnect",
                        "--interval", "0", "--times", "--for", QString::number(o_.segundos)};
    for (long long p : l.preEtiquetas) {
        char leitura[64];
        std::snprintf(leitura, sizeof leitura, "000200310%010lld00004%%19850g", p);
        args << leitura;
    }
    l.simulador = std::make_unique<QProcess>();
    l.simulador->setStandardOutputFile(
        QString::fromStdString(arq("caixas-" + std::to_string(l.id) + ".log")));
    l.simulador->setStandardErrorFile(
        QString::fromStdString(arq("simulador-" + std::to_string(l.id) + ".log")));
    l.simulador->start(KORAV_SIM, args);
    l.simulador->waitForStarted();
}

// New lines of the simulator's output: each box with its answers and time.
void Planta::leRespostas(Linha& l) {
    static const QRegularExpression caixa(
        "^box (\\d+): \\d{9}(\\d{10})\\S* -> (.*?)(?: in (\\d+\\.\\d) ms)?$");
    static const QRegularExpression resumo("^summary: (\\d+) boxes");
    QFile f(QString::fromStdString(arq("caixas-" + std::to_string(l.id) + ".log")));
    if (!f.open(QIODevice::ReadOnly)) return;
    f.seek(qint64(l.lidoAte));
    const QByteArray novo = f.readAll();
    l.lidoAte += size_t(novo.size());
    l.resto += novo.toStdString();
    size_t fim;
    while ((fim = l.resto.find('\n')) != std::string::npos) {
        const QString linha = QString::fromStdString(l.resto.substr(0, fim));
        l.resto.erase(0, fim + 1);
        if (auto m = caixa.match(linha); m.hasMatch()) {
            Caixa c;
            c.preEtiqueta = m.captured(2).toLongLong();
            c.resposta = m.captured(3).toStdString();
            c.ms = m.captured(4).isEmpty() ? -1 : m.captured(4).toDouble();
            c.quando = double(relogio_.elapsed()) / 1000;
            l.caixas.push_back(c);
        } else if (auto r = resumo.match(linha); r.hasMatch()) {
            l.enviadas = r.captured(1).toInt();
        }
    }
}

bool reservada(const Caixa& c) {
    return c.resposta.rfind("200: Transação OK", 0) == 0;
}

void Planta::figuras(bool final) {
    const double agora = double(relogio_.elapsed()) / 1000;
    const double intervalo = std::max(0.001, agora - ultimasFiguras_);
    ultimasFiguras_ = agora;
    std::printf("\n%s %.0f s%s\n", final ? "== final figures at" : "-- figures at", agora,
                final ? " ==" : "");
    std::printf("%-6s %7s %9s %8s %8s %7s %8s\n", "line", "booked", "per min", "p50 ms",
                "p99 ms", "cpu %", "rss MB");
    int totalReservadas = 0;
    double piorP99 = 0;
    std::vector<double> todos;
    for (auto& l : linhas_) {
        leRespostas(*l);
        const size_t de = final ? 0 : l->marca;
        std::vector<double> alem;
        int reservadas = 0;
        for (size_t i = de; i < l->caixas.size(); ++i) {
            const Caixa& c = l->caixas[i];
            if (reservada(c)) ++reservadas;
            if (reservada(c) && c.ms >= 0) alem.push_back(c.ms - o_.pausa);
        }
        l->marca = l->caixas.size();
        totalReservadas += reservadas;
        todos.insert(todos.end(), alem.begin(), alem.end());
        const double p99 = percentil(alem, 0.99);
        piorP99 = std::max(piorP99, p99);
        const double janela = final ? agora : intervalo;
        const int pid = l->host && l->host->state() != QProcess::NotRunning
                            ? int(l->host->processId())
                            : 0;
        const double cpu = final ? double(statDe(pid).tiques) * 100 / tiquesPorSegundo() / agora
                                 : double(l->cpu.soma({pid})) * 100 / tiquesPorSegundo() /
                                       intervalo;
        std::printf("%-6d %7d %9.1f %8.1f %8.1f %7.1f %8.1f\n", l->id, reservadas,
                    reservadas * 60 / janela, percentil(alem, 0.5), p99, pid ? cpu : 0.0,
                    double(rssKb(pid)) / 1024);
    }
    const double janela = final ? agora : intervalo;
    std::printf("all    %7d %9.1f %8.1f %8.1f   (worst station p99 %.1f ms)\n", totalReservadas,
                totalReservadas * 60 / janela, percentil(todos, 0.5), percentil(todos, 0.99),
                piorP99);
    if (servidor_ && servidor_->running()) {
        const long long t = cpuServidor_.soma(processosDoServidor(servidor_->folder()));
        tiquesServidor_ += t;
        std::printf("server cpu %.1f %% of one core (%d cores for the run)\n",
                    double(final ? tiquesServidor_ : t) * 100 / tiquesPorSegundo() / janela,
                    nucleos());
    }
    try {
        std::string porResultado;
        for (auto& r : linhasDe("select nvl(substr(mensagem_erro, 1, 19), '-'), count(*) from "
                                "korav_pcp.producao_automatica where id_producao_automatica > " +
                                std::to_string(ultimaProducao_) +
                                " group by nvl(substr("
                                "mensagem_erro, 1, 19), '-') order by 1"))
            porResultado += (porResultado.empty() ? "" : ", ") + r[0] + ": " + r[1];
        std::printf("rows per outcome: %s\n", porResultado.empty() ? "none" : porResultado.c_str());
    } catch (const std::exception& e) {
        std::printf("rows per outcome: (the database did not answer: %s)\n", e.what());
    }
    std::fflush(stdout);
}

// The rows against the boxes, as the multi-station test checks them.
int Planta::verifica() {
    int falhas = 0;
    auto falha = [&](const std::string& texto) {
        ++falhas;
        std::printf("FAULT: %s\n", texto.c_str());
    };
    auto numero = [&](const std::string& texto) {
        auto r = linhasDe(texto);
        return r.empty() || r[0][0].empty() ? 0LL : std::stoll(r[0][0]);
    };
    // What a box without its row may be: the one each line had in hand when the server went
    // away, or when its host was killed.
    const int toleradas = (o_.queda > 0 ? 1 : 0) + (o_.mata ? 1 : 0);
    // Every station row of the run, by the box it names: a box whose pre-label does not exist
    // has no pre-label in its row, only the reading that brought it (its pre-label at 10..19).
    struct Linhas {
        int reservas = 0;
        std::vector<std::string> erros;  // the codes of its other rows
    };
    std::map<long long, Linhas> porCaixa;
    for (auto& r : linhasDe("select id_pre_etiqueta, string_plc, id_lote_entrada, "
                            "substr(mensagem_erro, 1, 10) from korav_pcp.producao_automatica "
                            "where id_producao_automatica > " + std::to_string(ultimaProducao_))) {
        long long p = r[0].empty() ? 0 : std::stoll(r[0]);
        if (!p && r[1].size() >= 19) p = std::atoll(r[1].substr(9, 10).c_str());
        Linhas& d = porCaixa[p];
        if (!r[2].empty() && r[2] != "0")
            ++d.reservas;
        else
            d.erros.push_back(r[3].empty() ? "(no message)" : r[3]);
    }
    std::printf("\n== rows against the boxes ==\n");
    for (auto& l : linhas_) {
        leRespostas(*l);
        std::map<long long, const Caixa*> respostas;
        for (const Caixa& c : l->caixas) respostas[c.preEtiqueta] = &c;
        const int enviadas =
            l->enviadas >= 0 ? l->enviadas : int(l->caixas.size()) + (l->caixas.empty() ? 0 : 1);
        int semLinha = 0, dobradas = 0, reservadasSemLinha = 0, semResposta = 0, reservadas = 0,
            recusadas = 0;
        std::map<std::string, int> porCodigo;
        for (int i = 0; i < enviadas && i < int(l->preEtiquetas.size()); ++i) {
            const long long p = l->preEtiquetas[size_t(i)];
            auto it = porCaixa.find(p);
            const Linhas vazio;
            const Linhas& d = it == porCaixa.end() ? vazio : it->second;
            const int n = d.reservas + int(d.erros.size());
            const int booking = d.reservas;
            auto resp = respostas.find(p);
            const std::string resposta =
                resp == respostas.end() ? "no answer" : "\"" + resp->second->resposta + "\"";
            if (n == 0) {
                ++semLinha;
                std::printf("line %d box %d (pre-label %lld): no station row; the supplier got "
                            "%s\n",
                            l->id, i + 1, p, resposta.c_str());
            }
            if (booking > 1) ++dobradas;
            std::string outros;
            for (const std::string& e : d.erros) outros += " " + e;
            if (n > 1)
                std::printf("line %d box %d (pre-label %lld): %d booking rows, other rows:%s; "
                            "the supplier got %s\n",
                            l->id, i + 1, p, booking, outros.empty() ? " none" : outros.c_str(),
                            resposta.c_str());
            if (resp == respostas.end() || resp->second->ms < 0) {
                ++semResposta;
            } else if (reservada(*resp->second)) {
                ++reservadas;
                if (booking == 0) ++reservadasSemLinha;
            } else {
                ++recusadas;
                ++porCodigo[resp->second->resposta.substr(5, 10)];
                // Booked, but the answer went away with its host; sent again, the box is used.
                if (booking == 1)
                    std::printf("line %d box %d (pre-label %lld): booked once (its row and lot "
                                "entry), its answer lost; sent again it was refused as %s\n",
                                l->id, i + 1, p, resp->second->resposta.substr(5, 10).c_str());
            }
        }
        std::string codigos;
        for (auto& [c, n] : porCodigo) codigos += " " + c + ": " + std::to_string(n);
        std::printf("line %d: %d boxes sent, %d answered booked, %d refused%s, %d without "
                    "answer; %d without a row, %d booked twice\n",
                    l->id, enviadas, reservadas, recusadas, codigos.c_str(), semResposta,
                    semLinha, dobradas);
        if (dobradas) falha("line " + std::to_string(l->id) + ": boxes booked twice");
        if (reservadasSemLinha)
            falha("line " + std::to_string(l->id) + ": boxes answered as booked without a row");
        if (semLinha > toleradas)
            falha("line " + std::to_string(l->id) + ": " + std::to_string(semLinha) +
                  " boxes without a row");
        if (l->recusada)
            std::printf("line %d: no box fed: the server refused its station's connection\n",
                        l->id);
        if (l->semPreEtiquetas && reservadas)
            falha("line " + std::to_string(l->id) + ": booked boxes whose pre-labels are gone");
        if (!l->semPreEtiquetas && !l->recusada && !l->preEtiquetas.empty() && reservadas == 0)
            falha("line " + std::to_string(l->id) + ": booked nothing");
        const long long entradasSemLinha = numero(
            "select count(*) from korav_pcp.lote_entrada e where e.id_linha_producao = " +
            std::to_string(l->id) +
            " and not exists (select 1 from korav_pcp.producao_automatica a where "
            "a.id_lote_entrada = e.id_lote_entrada)");
        if (entradasSemLinha > toleradas)
            falha("line " + std::to_string(l->id) + ": " + std::to_string(entradasSemLinha) +
                  " lot entries without their station row");
        if (entradasSemLinha)
            std::printf("line %d: %lld lot entries without their station row (the server or the "
                        "host went away before the row)\n",
                        l->id, entradasSemLinha);
        // The line's first booked box after an event (the host started again, the server back).
        auto reservaDepois = [&](double desde, const std::string& evento) {
            for (const Caixa& c : l->caixas)
                if (reservada(c) && c.quando > desde) {
                    std::printf("line %d: booking again %.1f s after %s\n", l->id,
                                c.quando - desde, evento.c_str());
                    return;
                }
            falha("line " + std::to_string(l->id) + ": booked nothing after " + evento);
        };
        if (o_.mata && l.get() == linhas_[0].get()) reservaDepois(mortoEm_, "its host was killed");
        if (quedaFim_ >= 0) reservaDepois(quedaFim_, "the server came back");
    }
    if (numero("select count(*) - count(distinct id_lote_entrada) from "
               "korav_pcp.producao_automatica where id_lote_entrada is not null and "
               "id_producao_automatica > " + std::to_string(ultimaProducao_)))
        falha("a lot entry named by two station rows");
    if (numero("select count(*) - count(distinct numero_caixa) from korav_pcp.lote_entrada"))
        falha("a box number given twice");
    if (numero("select count(*) - count(distinct id_producao_automatica) from "
               "korav_pcp.producao_automatica"))
        falha("a station row id given twice");
    if (numero("select count(*) from korav_pcp.producao_automatica a where a.id_lote_entrada is "
               "not null and a.id_lote_entrada <> 0 and not exists (select 1 from "
               "korav_pcp.lote_entrada e where e.id_lote_entrada = a.id_lote_entrada)"))
        falha("a booking row without its lot entry");
    return falhas;
}

// The server's log of every statement (log_min_duration_statement = 0), summed by phase and text:
// how many times a booked box sent each and the server's time for it. Statements of the start-up
// (each station's) and of this program count too; they are few against a run's boxes.
void Planta::comandosPorCaixa(int caixas) {
    std::ifstream log(servidor_->folder() + "/server.log");
    log.seekg(inicioLog_);
    static const std::regex linha(R"(LOG:  duration: ([0-9.]+) ms  (parse|bind|execute|statement)[^:]*: (.*))");
    struct Soma {
        long vezes = 0;
        double ms = 0;
    };
    std::map<std::string, Soma> porTexto;
    std::string l, atual;
    double ms = 0;
    auto fecha = [&] {
        if (atual.empty()) return;
        auto& s = porTexto[atual.substr(0, 150)];
        ++s.vezes;
        s.ms += ms;
        atual.clear();
    };
    while (std::getline(log, l)) {
        std::smatch m;
        if (std::regex_search(l, m, linha)) {
            fecha();
            ms = std::stod(m[1]);
            atual = m[2].str() + " " + m[3].str();
        } else if (!atual.empty() && !l.empty() && l[0] == '\t') {
            atual += " " + l.substr(1);
        } else {
            fecha();
        }
    }
    fecha();
    std::vector<std::pair<double, std::string>> ordem;
    double total = 0;
    for (auto& [texto, s] : porTexto) {
        ordem.emplace_back(s.ms, texto);
        total += s.ms;
    }
    std::sort(ordem.rbegin(), ordem.rend());
    std::printf("\n== statements on the server per booked box (%d boxes; server time %.2f ms a "
                "box) ==\n%8s %9s  %s\n",
                caixas, total / std::max(1, caixas), "per box", "ms/box", "phase and statement");
    for (auto& [t, texto] : ordem) {
        const Soma& s = porTexto[texto];
        if (double(s.vezes) / std::max(1, caixas) < 0.05) continue;
        std::printf("%8.2f %9.3f  %s\n", double(s.vezes) / std::max(1, caixas),
                    s.ms / std::max(1, caixas), texto.c_str());
    }
    std::fflush(stdout);
}

void Planta::encerra() {
    for (auto& l : linhas_)
        for (auto* p : {l->simulador.get()})
            if (p && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
    // Told to stop, each station closes within seconds.
    for (auto& l : linhas_)
        for (auto* p : {l->host.get(), l->segundo.get()})
            if (p && p->state() != QProcess::NotRunning) p->terminate();
    for (auto& l : linhas_)
        if (l->segundo && !l->segundo->waitForFinished(60000)) {
            std::printf("FAULT: line %d: the second station did not end when told to\n", l->id);
            ++falhas_;
            l->segundo->kill();
        }
    for (auto& l : linhas_) {
        if (!l->host || l->host->state() == QProcess::NotRunning) continue;
        if (!l->host->waitForFinished(60000)) {
            std::printf("FAULT: line %d: the station did not end within 60 s of being told to\n",
                        l->id);
            ++falhas_;
            l->host->kill();
            l->host->waitForFinished(5000);
        } else if (l->host->exitCode() != 0 || l->host->exitStatus() != QProcess::NormalExit) {
            std::printf("FAULT: line %d: the station ended with exit code %d\n", l->id,
                        l->host->exitCode());
            ++falhas_;
        }
    }
    for (auto& l : linhas_)
        if (l->impressora) {
            l->impressora->terminate();
            if (!l->impressora->waitForFinished(5000)) l->impressora->kill();
            l->impressora->waitForFinished(5000);
        }
}

// Back from an outage, the server's free connections go first to other sessions (the ERP's
// users logging in again), so the stations that come back meanwhile are refused for a while.
void Planta::ocupaConexoes() {
    for (int i = 0; i < 500; ++i) {
        auto d = std::make_unique<db::Database>("KORAV_PLANTA_OUTRA_" + std::to_string(i));
        try {
            d->setServer({conexao_, servidor_->password()});
            d->open();
        } catch (const std::exception& e) {
            std::printf("plant: %zu other sessions take the server's free connections for %.0f s "
                        "(the next one: %s)\n",
                        ocupadas_.size(), kOcupadasS, e.what());
            return;
        }
        ocupadas_.push_back(std::move(d));
    }
}

void Planta::fechaBase() {
    ocupadas_.clear();
    base_.close();
    if (servidor_)
        servidor_.reset();
    else
        erp::closeDatabase(arquivo_);
}

int Planta::roda() {
    if (o_.pasta.empty()) {
        char modelo[] = "/tmp/korav-plant-XXXXXX";
        if (!::mkdtemp(modelo)) throw std::runtime_error("no temporary folder");
        pasta_ = modelo;
    } else {
        pasta_ = o_.pasta;
        QDir().mkpath(QString::fromStdString(pasta_));
        limpaPasta();
    }
    std::printf("plant: %d lines for %.0f s on %s, label pause %d ms, %d of the machine's %ld "
                "cores; logs in %s\n",
                o_.linhas, o_.segundos, o_.servidor ? "a private PostgreSQL" : "one file",
                o_.pausa, nucleos(), sysconf(_SC_NPROCESSORS_ONLN), pasta_.c_str());
    std::fflush(stdout);
    prepara();
    for (auto& l : linhas_) {
        if (l->semPreEtiquetas)
            std::printf("line %d: its pre-labels deleted; its boxes come with labels the ERP no "
                        "longer has\n", l->id);
        else if (l->preEtiquetas.empty()) {
            std::printf("line %d: no pre-labels left; its station runs without boxes\n", l->id);
            ++falhas_;
        }
        iniciaHost(*l, l->host, "host-" + std::to_string(l->id) + ".log");
    }
    if (o_.duasVezes || o_.mata) {
        // The first line keeps the port its station took, as a line's fixed port: a host started
        // again after a kill listens where the supplier's system reconnects, a second station on
        // the line finds it taken.
        Linha& primeira = *linhas_[0];
        if (esperaPorta(primeira))
            sql("update korav_pcp.linha_producao set port_automatizacao = " +
                std::to_string(primeira.porta) + " where id_linha_producao = " +
                std::to_string(primeira.id));
    }
    if (o_.duasVezes) {
        iniciaHost(*linhas_[0], linhas_[0]->segundo, "host-" + std::to_string(linhas_[0]->id) +
                                                         "-second.log");
    }
    if (servidor_) {
        // The statements of the run only, not those that made the plant.
        std::ifstream log(servidor_->folder() + "/server.log", std::ios::ate);
        inicioLog_ = log ? std::streamoff(log.tellg()) : 0;
    }
    // The conveyors run once every station is up, as at a shift's start: the stations' own
    // start-up (twenty programs loading at once) is not a box's time.
    for (auto& l : linhas_) esperaPorta(*l);
    relogio_.start();
    for (auto& l : linhas_)
        if (!l->preEtiquetas.empty()) iniciaSimulador(*l);

    const double meio = o_.segundos / 2;
    for (;;) {
        QThread::msleep(250);
        if (pedidoParar) {
            // Told to stop (SIGTERM, Ctrl-C): no process of the run may outlive it.
            std::printf("\nplant: told to stop at %.0f s; the rows are not checked\n",
                        double(relogio_.elapsed()) / 1000);
            encerra();
            fechaBase();
            std::printf("plant: stopped; the logs stay in %s\n", pasta_.c_str());
            return 1;
        }
        // QProcess learns of its process's end through the event loop.
        QCoreApplication::processEvents();
        const double agora = double(relogio_.elapsed()) / 1000;
        for (auto& l : linhas_) leRespostas(*l);
        if (o_.servidor && o_.queda > 0 && quedaInicio_ < 0 && agora >= meio) {
            std::printf("\nplant: the server stops (as a crash) for %.0f s at %.0f s\n", o_.queda,
                        agora);
            std::fflush(stdout);
            quedaInicio_ = agora;
            servidor_->stop("immediate");
        }
        if (quedaInicio_ >= 0 && quedaFim_ < 0 && agora >= quedaInicio_ + o_.queda) {
            servidor_->start();
            quedaFim_ = double(relogio_.elapsed()) / 1000;
            std::printf("plant: the server is back at %.0f s\n", quedaFim_);
            if (o_.maxConexoes > 0) ocupaConexoes();
            std::fflush(stdout);
        }
        if (!ocupadas_.empty() && agora >= quedaFim_ + kOcupadasS) {
            std::printf("plant: the other sessions leave the server at %.0f s\n", agora);
            std::fflush(stdout);
            for (auto& d : ocupadas_) d->close();
            ocupadas_.clear();
        }
        if (o_.mata && !morto_ && agora >= meio) {
            morto_ = true;
            mortoEm_ = agora;
            Linha& l = *linhas_[0];
            std::printf("\nplant: line %d's host killed with -9 at %.0f s\n", l.id, agora);
            std::fflush(stdout);
            ::kill(pid_t(l.host->processId()), SIGKILL);
            l.host->waitForFinished(5000);
            // As the operator does: the line's program started again, on the line's port.
            iniciaHost(l, l.host, "host-" + std::to_string(l.id) + ".log");
            std::printf("plant: line %d's host started again\n", l.id);
            std::fflush(stdout);
        }
        if (agora - ultimasFiguras_ >= o_.cada) figuras(false);
        // The server comes back even when every line stopped feeding meanwhile.
        const bool servidorFora = quedaInicio_ >= 0 && quedaFim_ < 0;
        bool andando = servidorFora;
        for (auto& l : linhas_)
            andando = andando || (l->simulador && l->simulador->state() != QProcess::NotRunning);
        if (!andando) {
            if (agora < o_.segundos - 1)
                std::printf("\nplant: the supplier's systems ended at %.0f s, before the %.0f s "
                            "asked (a line has pre-labels for 75 boxes a minute)\n",
                            agora, o_.segundos);
            break;
        }
        if (agora > o_.segundos + 300) {
            std::printf("FAULT: the supplier's systems did not end 300 s after the run\n");
            ++falhas_;
            break;
        }
    }
    figuras(true);
    falhas_ += verifica();
    for (auto& l : linhas_) {
        if (!l->segundo) continue;
        const QByteArray log = [&] {
            QFile f(QString::fromStdString(arq("host-" + std::to_string(l->id) + "-second.log")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // What the second station told its operator: its log and its window.
        int ditas = 0;
        for (const QByteArray& linha : log.split('\n'))
            if (linha.contains("não aberta") || linha.contains("já está em execução") ||
                linha.contains("message box") || linha.contains("window warning")) {
                std::printf("line %d, second station: %s\n", l->id, linha.constData());
                ++ditas;
            }
        if (!ditas) {
            std::printf("FAULT: line %d: the second station did not say why it gets no boxes\n",
                        l->id);
            ++falhas_;
        }
    }
    encerra();
    if (servidor_ && o_.comandos) {
        int reservadas = 0;
        for (auto& l : linhas_)
            for (const Caixa& c : l->caixas) reservadas += reservada(c);
        comandosPorCaixa(reservadas);
    }
    fechaBase();
    std::printf("\nplant: %s\n", falhas_ ? "FAILED" : "ok");
    if (!falhas_ && o_.pasta.empty()) QDir(QString::fromStdString(pasta_)).removeRecursively();
    if (falhas_) std::printf("plant: the logs stay in %s\n", pasta_.c_str());
    return falhas_ ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Opcoes o;
    auto numero = [&](int& i) -> double {
        if (i + 1 >= argc) throw std::invalid_argument("missing value");
        return std::stod(argv[++i]);
    };
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--lines")
                o.linhas = int(numero(i));
            else if (a == "--minutes")
                o.segundos = numero(i) * 60;
            else if (a == "--seconds")
                o.segundos = numero(i);
            else if (a == "--server")
                o.servidor = true;
            else if (a == "--outage")
                o.queda = numero(i);
            else if (a == "--label-pause")
                o.pausa = int(numero(i));
            else if (a == "--every")
                o.cada = numero(i);
            else if (a == "--max-connections")
                o.maxConexoes = int(numero(i));
            else if (a == "--dir" && i + 1 < argc)
                o.pasta = argv[++i];
            else if (a == "--twice")
                o.duasVezes = true;
            else if (a == "--kill")
                o.mata = true;
            else if (a == "--empty")
                o.vazia = true;
            else if (a == "--statements")
                o.comandos = true;
            else
                throw std::invalid_argument(a);
        }
    } catch (const std::exception&) {
        std::fputs(kUso, stderr);
        return 2;
    }
    if (o.linhas < 1 || o.linhas > erp::kPlantMaxLines || o.segundos <= 0 || o.cada <= 0 ||
        o.pausa < 0 || (o.queda > 0 && !o.servidor)) {
        std::fputs(kUso, stderr);
        return 2;
    }
    if (o.servidor && !support::PgServer::available()) {
        std::fprintf(stderr, "korav-plant: PostgreSQL or its ODBC driver is not installed\n");
        return 77;  // what CTest takes for a skip
    }
    struct sigaction pedido {};
    pedido.sa_handler = [](int) { pedidoParar = 1; };
    ::sigaction(SIGTERM, &pedido, nullptr);
    ::sigaction(SIGINT, &pedido, nullptr);
    try {
        return Planta(o).roda();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korav-plant: %s\n", e.what());
        return 1;
    }
}
