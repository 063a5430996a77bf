#include "host/relatorio.h"

#include <cstdio>
#include <exception>

#include "platform/db/database.h"
#include "platform/report/report.h"
#include "reports/processar_contabilizacao_inconsistencia.h"
#include "station/relatorio_erros.h"

namespace host {

int writeReport(sqlite3* handle, const std::string& which, const std::string& pdf,
                const std::string& printer) {
    report::Outcome o;
    size_t rows = 0;
    try {
        db::Database database("Data_Base");
        database.adopt(handle);
        const report::Report r =
            which == "errors" ? RelatorioTabelaErros()
                              : RelatorioInconsistencias(EmpresaContabil(), PeriodoContabil());
        rows = r.details.size();
        o = pdf.empty() ? report::printToQueue(r, printer) : report::writePdf(r, pdf);
    } catch (const std::exception& e) {
        o.error = e.what();
    }
    if (!o.ok()) {
        std::fprintf(stderr, "korav-host: the %s report was not written: %s\n", which.c_str(),
                     o.error.c_str());
        return 1;
    }
    if (pdf.empty())
        std::printf("korav-host: %s report, %zu row(s), %d page(s): job %d on %s\n", which.c_str(),
                    rows, o.pages, o.jobId, printer.c_str());
    else
        std::printf("korav-host: %s report, %zu row(s), %d page(s): %s\n", which.c_str(), rows,
                    o.pages, pdf.c_str());
    return 0;
}

}  // namespace host
