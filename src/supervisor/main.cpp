// korav-supervisor: every line's state and the day's boxes, errors and lots on a web page and a
// JSON API, read from the ERP database on a session of its own that never writes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/log/log.h"
#include "platform/settings/settings.h"
#include "platform/version/version.h"
#include "supervisor/servidor.h"
#include "supervisor/sessao.h"

namespace {

const char* kUso =
    "usage: korav-supervisor [--listen HOST:PORT] [--db FILE] [--version]\n"
    "  --listen HOST:PORT  where to listen (default: supervisor/listen, else 127.0.0.1:8480;\n"
    "                      port 0 takes a free one)\n"
    "  --db FILE           the embedded ERP database file (default: the server of\n"
    "                      database/odbc, else database/file of the settings)\n"
    "  --version           print the version and exit\n"
    "SIGTERM or SIGINT end it.\n";

// The handler writes to end 1 and the event loop watches end 0; both are -1 until the pipe is
// made.
int g_sinais[2] = {-1, -1};

// A signal handler may only call async-signal-safe functions. write() is one and quitting the Qt
// application is not, so the handler leaves a byte and the event loop does the quitting.
void aoSinal(int) {
    const char c = 1;
    const ssize_t n = ::write(g_sinais[1], &c, 1);
    (void)n;
}

int erro(const std::string& mensagem) {
    std::fprintf(stderr, "korav-supervisor: %s\n", mensagem.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string escuta, arquivo;
    // An option given twice keeps its last value. One that lacks its value, like an unknown one,
    // ends in the usage text and exit code 2, while failures after parsing return 1.
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        if (o == "--version") {
            std::printf("%s\n", version::line("korav-supervisor").c_str());
            return 0;
        } else if (o == "--listen" && i + 1 < argc) {
            escuta = argv[++i];
        } else if (o == "--db" && i + 1 < argc) {
            arquivo = argv[++i];
        } else {
            std::fputs(kUso, stderr);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    // Installed, its log is /var/log/korav/korav-supervisor.log beside the journal's copy.
    logging::start("korav-supervisor");
    // The command line wins over the settings file, and that over the default.
    if (escuta.empty()) escuta = settings::value("supervisor/listen", "127.0.0.1:8480");
    // The scheme is added only so that QUrl splits host and port, IPv6 brackets included:
    // "[::1]:8480" gives host ::1 and port 8480.
    const QUrl url("http://" + QString::fromStdString(escuta));
    const QHostAddress endereco(url.host());
    // A host name such as localhost gives a null address, since QHostAddress does not resolve
    // names, and a missing port reads as -1; both are refused.
    if (!url.isValid() || endereco.isNull() || url.port() < 0)
        return erro("supervisor/listen must be HOST:PORT with an IP address: " + escuta);

    supervisor::Origem origem;
    if (!arquivo.empty())
        origem.arquivo = arquivo;
    else
        origem = supervisor::Origem::DasConfiguracoes();
    if (origem.arquivo.empty() && origem.servidor.connection.empty())
        return erro("no database: give --db FILE or set database/odbc or database/file in the "
                    "settings file (" +
                    (settings::filePath().empty() ? std::string("none found")
                                                  : settings::filePath()) +
                    ")");

    supervisor::Opcoes opcoes;
    opcoes.token = settings::value("supervisor/token");
    try {
        opcoes.pedidosPorSegundo =
            std::stod(settings::value("supervisor/requests_per_second", "20"));
    } catch (const std::exception&) {
        return erro("supervisor/requests_per_second must be a number");
    }

    // The pipe must exist before the handlers are installed. Being non-blocking, a full pipe makes
    // the handler's write fail instead of hanging the process.
    if (::pipe2(g_sinais, O_CLOEXEC | O_NONBLOCK) != 0) return erro(std::strerror(errno));
    struct sigaction sa {};
    sa.sa_handler = aoSinal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Without this, writing to a connection the browser has closed could end the whole process
    // instead of returning an error.
    signal(SIGPIPE, SIG_IGN);
    QSocketNotifier fim(g_sinais[0], QSocketNotifier::Read);
    // The byte is never read back: the first activation already ends the loop.
    QObject::connect(&fim, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    supervisor::Sessao sessao(origem);
    supervisor::Servidor servidor(sessao, opcoes);
    // The port returned is the one printed below, so a start with port 0 shows where to connect; a
    // returned 0 means failure.
    const quint16 porta = servidor.Escuta(endereco, quint16(url.port()));
    if (porta == 0) return erro("cannot listen on " + escuta);
    const QString host = endereco.protocol() == QAbstractSocket::IPv6Protocol
                             ? "[" + endereco.toString() + "]"
                             : endereco.toString();
    std::printf("%s: http://%s:%u/ (%s%s)\n", version::line("korav-supervisor").c_str(),
                host.toStdString().c_str(), unsigned(porta), sessao.Descricao().c_str(),
                opcoes.token.empty() ? "" : "; token required");
    // When stdout is a pipe or a file it is block-buffered, and the line would otherwise stay
    // unseen while the loop runs.
    std::fflush(stdout);
    return app.exec();
}
