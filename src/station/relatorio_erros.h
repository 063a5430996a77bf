#pragma once
// The station's error table report ("Tabela de Erros do PLC / ERP"): one row per code of the
// window's Q_ListError, Letter paper, shown in the report preview from the error-table button.
#include "platform/db/query.h"
#include "platform/report/report.h"

// The report of the rows of an open Q_ListError (its current row is left where it was).
report::Report RelatorioTabelaErros(db::Query& Q_ListError);
// The same, from a query of its own ("Data_Base").
report::Report RelatorioTabelaErros();
