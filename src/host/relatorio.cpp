/*
 * Carries out two command-line jobs, writing a report and reprinting a box label, and turns each
 * result into a console message and an exit code. writeReport builds the report once and hands the
 * same object to a PDF, a spooler queue or a photographed preview window. Errors of the build and
 * of the output both end up in one Outcome, which decides between 0 and 1. reprintLabel waits for
 * the label worker before it reports.
 */
#include "host/relatorio.h"

#include <QApplication>
#include <QPixmap>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "frame/funcoes.h"
#include "labels/gera_etiqueta_producao.h"
#include "platform/db/database.h"
#include "platform/report/report.h"
#include "reports/preview.h"
#include "reports/processar_contabilizacao_inconsistencia.h"
#include "station/reimpressao.h"
#include "station/relatorio_erros.h"

namespace host {
namespace {

// The preview as the operator first sees it, saved as a PNG.
report::Outcome photograph(const report::Report& r, const std::string& file) {
    report::Outcome o;
    TF_Preview preview;
    // Runs inside the preview's modal loop, once it is shown.
    QTimer::singleShot(0, &preview, [&] {
        // Lets the pending layout and paint events run before the pages are counted and the window
        // is grabbed.
        QApplication::processEvents();
        o.pages = preview.ppViewer1->pageCount();
        if (!preview.grab().save(QString::fromStdString(file), "PNG"))
            o.error = "cannot write the screenshot " + file;
        // Ends the modal loop; Execute below returns only then, so the locals captured by
        // reference outlive the callback.
        preview.close();
    });
    preview.Execute(r);
    return o;
}

}  // namespace

int writeReport(sqlite3* handle, const std::string& which, const ReportOutput& output) {
    report::Outcome o;
    size_t rows = 0;
    try {
        db::Database database("Data_Base");
        // The report builders receive no connection, so the handle is put under the database name
        // first; database lives until the output is done.
        database.adopt(handle);
        const report::Report r =
            which == "errors" ? RelatorioTabelaErros()
                              : RelatorioInconsistencias(EmpresaContabil(), PeriodoContabil());
        rows = r.details.size();
        if (!output.pdf.empty())
            o = report::writePdf(r, output.pdf);
        else if (!output.printer.empty())
            o = report::printToQueue(r, output.printer);
        else
            o = photograph(r, output.screenshot);
    } catch (const std::exception& e) {
        // A failed build takes the same road as a failed output: the text in o.error is printed
        // below and the result is 1.
        o.error = e.what();
    }
    if (!o.ok()) {
        std::fprintf(stderr, "korav-host: the %s report was not written: %s\n", which.c_str(),
                     o.error.c_str());
        return 1;
    }
    std::printf("korav-host: %s report, %zu row(s), %d page(s): ", which.c_str(), rows, o.pages);
    if (!output.printer.empty())
        std::printf("job %d on %s\n", o.jobId, output.printer.c_str());
    else
        std::printf("%s\n", (output.pdf.empty() ? output.screenshot : output.pdf).c_str());
    return 0;
}

int reprintLabel(const std::string& numeroCaixa, const std::string& usuario) {
    TReimpressao r;
    try {
        r = ReimprimeEtiquetaCaixa(
            numeroCaixa, NomeEstacao(), usuario, "",
            [](const std::string& linha) { std::printf("korav-host: %s\n", linha.c_str()); });
    } catch (const std::exception& e) {
        // The assignment did not happen, so r holds its initial values and only the reason is
        // added.
        r.mensagem = e.what();
    }
    // The label run's thread still uses the database on its way out.
    TGeraEtiquetaTesteira::AguardarTodos(std::chrono::seconds(30));
    if (!r.impressa) {
        std::fprintf(stderr, "korav-host: %s\n", r.mensagem.c_str());
        return 1;
    }
    std::printf("korav-host: %s\n", r.mensagem.c_str());
    return 0;
}

}  // namespace host
