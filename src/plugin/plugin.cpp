// The station as the ERP's desktop program loads it: the frame's three exports plus the station
// window, which the frame opens through the factory registered here, and the accounting
// inconsistency window the error dialog opens for a CTB_ONLINE error.
#include "frame/exports.h"
#include "labels/gera_etiqueta_producao.h"
#include "reports/processar_contabilizacao_inconsistencia.h"
#include "station/f_producao_automatizada.h"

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
}
