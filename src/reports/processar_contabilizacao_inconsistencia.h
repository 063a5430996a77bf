#pragma once
// TF_ProcessarContabilizacaoInconsistencia: the inconsistencies the ERP's on-line accounting
// recorded for the session, in a grid and as an A4 report. The error dialog opens it when the
// database rejects an operation with a CTB_ONLINE error.
#include <string>

#include "platform/db/query.h"
#include "platform/report/report.h"
#include "reports/form5.h"

class QLabel;
class QTableWidget;

class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT

  public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);

    db::Query Q_Inconsistencia;
    QTableWidget* DBGrid1;
    QLabel* L_Total;  // the grid's footer under the company column
    QToolButton* SB_Imprime;
    std::string sEmpresaContabil;
    std::string sPeriodoContabil;

    // Reopens Q_Inconsistencia and fills the grid.
    void Reabre();
    // The A4 report of the rows of Q_Inconsistencia.
    report::Report Relatorio() const;
    // "&Imprime": straight to the current printer.
    void SB_ImprimeClick();
};

// The report's header fields as the window fills them: the current company's name, and the
// server's day as the period ("dd/mm/yyyy a dd/mm/yyyy").
std::string EmpresaContabil();
std::string PeriodoContabil();
// The A4 report of every row of KORAV_FIS.INCONSISTENCIA_CONTABILIZACAO.
report::Report RelatorioInconsistencias(const std::string& sEmpresaContabil,
                                        const std::string& sPeriodoContabil);

// The window part of the accounting branch of the error dialog: the window, its rows reopened,
// shown modally when there are any, released in every case.
void MostraInconsistenciasContabeis();
// Hands it to the error dialog.
void InstalaRelatorioContabil();
