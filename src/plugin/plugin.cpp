// The station as the ERP's desktop program loads it: the frame's three exports plus the station
// window, which the frame opens through the factory registered here, and the accounting
// inconsistency window the error dialog opens for a CTB_ONLINE error.
#include <link.h>

#include <QFileInfo>
#include <string>

#include "frame/exports.h"
#include "labels/gera_etiqueta_producao.h"
#include "reports/processar_contabilizacao_inconsistencia.h"
#include "platform/log/log.h"
#include "platform/settings/paths.h"
#include "platform/version/version.h"
#include "station/f_producao_automatizada.h"

namespace {

// The version in the file itself, so a host or plant IT reads it without loading the library
// (korav-host compares it with its own; strings libkorav_station.so | grep KORAV_STATION_VERSION).
__attribute__((used)) const char kMarcaVersao[] = "KORAV_STATION_VERSION=" KORAV_VERSION_TEXT;

// Another file of the station already mapped into this process (the ERP's program loaded one
// copy and now another): each copy would keep its own station, data module and connection.
std::string OutraCopiaCarregada(const std::string& propria) {
    struct Busca {
        std::string propria, outra;
    } busca{propria, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* dados) {
            auto* b = static_cast<Busca*>(dados);
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            const QFileInfo f(QString::fromLocal8Bit(info->dlpi_name));
            if (!f.fileName().startsWith("libkorav_station")) return 0;
            const std::string caminho = f.canonicalFilePath().toStdString();
            if (caminho == b->propria) return 0;
            b->outra = caminho;
            return 1;
        },
        &busca);
    return busca.outra;
}

void RegistraCarga() {
    logging::startIfNone("korav-station");
    const std::string propria = paths::moduleFile();
    qInfo("libkorav_station.so %s loaded from %s", version::text(), propria.c_str());
    const std::string outra = OutraCopiaCarregada(propria);
    if (!outra.empty())
        qWarning("libkorav_station.so: a second plug-in %s is already loaded in this process; "
                 "%s keeps its own station beside it: install one version only",
                 outra.c_str(), propria.c_str());
}

}  // namespace

// Run once when the library is loaded (see carga.cpp): the window factory and the accounting
// report first, so the frame can use them as soon as the host calls it, then the frame's
// load-time steps.
void CarregaEstacao() {
    RegistraJanelaEstacao([]() -> QDialog* { return new TF_ProducaoAutomatizada(); });
    // A label run outlives its request; it still uses the data module and the UI module. A run
    // is bounded by its printer's timeouts; a minute covers one waiting on an operator message.
    RegistraEsperaTrabalhos([] {
        if (!TGeraEtiquetaTesteira::AguardarTodos(std::chrono::minutes(1)))
            qWarning("LibExit: a label run still runs after a minute");
    });
    InstalaRelatorioContabil();
    IniciaBiblioteca();
    RegistraCarga();
}
