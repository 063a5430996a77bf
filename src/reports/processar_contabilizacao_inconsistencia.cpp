/*
 * Lists the recorded accounting inconsistencies in a grid and builds an A4 report of the same
 * table. The window's constructor prepares the SQL, the company name and the period, but no rows
 * are read until Reabre runs the query and fills the grid. Printing takes another path:
 * RelatorioInconsistencias runs the same SQL through its own query, and the result goes to the
 * report printer through ImprimeRelatorio. MostraInconsistenciasContabeis ties the steps together,
 * and InstalaRelatorioContabil registers it with the error dialog.
 */
#include "reports/processar_contabilizacao_inconsistencia.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "frame/erro.h"
#include "frame/funcoes.h"
#include "platform/db/value.h"
#include "platform/i18n/format.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "reports/preview.h"

namespace {

struct Coluna {
    const char* titulo;
    const char* campo;
};
// Reabre right-aligns columns 0 and 2 by number, so moving Empresa or Chave here means changing it
// there too.
const Coluna kGrade[] = {
    {"Empresa", "CODIGO_EMPRESA"}, {"Data", "DATA"},           {"Chave", "CHAVE"},
    {"Espécie", "ESPECIE"},        {"Documento", "DOCUMENTO"}, {"Descrição", "DESCRICAO"}};

// Gives the text of a field for both the grid and the report. Null becomes an empty string, and
// floor drops the time of day from a date: 45000.75 is formatted as 45000.
QString texto(const db::Field& f) {
    if (f.isNull()) return QString();
    if (f.value().type() == db::Type::Date)
        return QString::fromStdString(db::formatDateTime(std::floor(f.value().toDate())));
    return QString::fromStdString(f.asString());
}

// Shared by the window and the report, so both use the same order. i.* brings the whole
// DESCRICAO_ERRO, which the report prints, while the alias DESCRICAO carries its first 250
// characters for the grid.
const char* const kConsulta =
    "select i.*,\n"
    "substr(i.descricao_erro, 1, 250) descricao\n"
    "from korav_fis.inconsistencia_contabilizacao i\n"
    "order by DATA, ESPECIE";

QString u(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent), Q_Inconsistencia("Data_Base") {
    setObjectName("F_ProcessarContabilizacaoInconsistencia");
    setWindowTitle(u("Inconsistências da Contabilização"));
    resize(900, 500);

    SB_Imprime = new QToolButton(ToolBar1);
    SB_Imprime->setObjectName("SB_Imprime");
    SB_Imprime->setText("&Imprime");
    SB_Imprime->setToolTip(u("Imprimir o relatório"));
    SB_Imprime->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SB_Imprime->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Goes ahead of the toolbar's first action; on an empty toolbar value(0) is null and
    // insertWidget appends.
    ToolBar1->insertWidget(ToolBar1->actions().value(0), SB_Imprime);
    // SB_ImprimeClick reports a failure by throwing, and an exception must not travel through Qt's
    // signal delivery, so the call runs inside ui::guard.
    connect(SB_Imprime, &QToolButton::clicked, this,
            [this] { ui::guard(this, [this] { SB_ImprimeClick(); }); });

    DBGrid1 = new QTableWidget(0, int(std::size(kGrade)), this);
    DBGrid1->setObjectName("DBGrid1");
    QStringList titulos;
    for (const Coluna& c : kGrade) titulos << u(c.titulo);
    DBGrid1->setHorizontalHeaderLabels(titulos);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid1->verticalHeader()->setVisible(false);
    L_Total = new QLabel(this);
    L_Total->setObjectName("L_Total");
    // Relies on the base form having installed a QVBoxLayout; the cast does not check it.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(L_Total);

    Q_Inconsistencia.setSql(kConsulta);

    sEmpresaContabil = EmpresaContabil();
    sPeriodoContabil = PeriodoContabil();
}

std::string EmpresaContabil() {
    return NomeEmpresa(EmpresaAtual().toDouble());
}

std::string PeriodoContabil() {
    // The server's date is read once, so both ends of the period agree even around midnight.
    const std::string hoje = db::formatDateTime(std::floor(DataServidor()));
    return hoje + " a " + hoje;
}

void TF_ProcessarContabilizacaoInconsistencia::Reabre() {
    Q_Inconsistencia.close();
    Q_Inconsistencia.open();
    // The rows must exist before setItem can fill them; a smaller count also drops rows left from
    // an earlier call.
    DBGrid1->setRowCount(int(Q_Inconsistencia.recordCount()));
    int linha = 0;
    for (Q_Inconsistencia.first(); !Q_Inconsistencia.eof(); Q_Inconsistencia.next(), ++linha) {
        for (int c = 0; c < int(std::size(kGrade)); ++c) {
            auto* item = new QTableWidgetItem(texto(Q_Inconsistencia.fieldByName(kGrade[c].campo)));
            if (c == 0 || c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            DBGrid1->setItem(linha, c, item);
        }
    }
    Q_Inconsistencia.first();
    DBGrid1->resizeColumnsToContents();
    L_Total->setText("Total:" + QString::fromStdString(i18n::formatGrouped(double(linha), 0)));
}

report::Report TF_ProcessarContabilizacaoInconsistencia::Relatorio() const {
    return RelatorioInconsistencias(sEmpresaContabil, sPeriodoContabil);
}

report::Report RelatorioInconsistencias(const std::string& sEmpresaContabil,
                                        const std::string& sPeriodoContabil) {
    report::Report r;
    r.title = u("Relação Inconsistências Contabilização");
    r.pageSize = QPageSize(QPageSize::A4);
    r.marginsMm = QMarginsF(6.35, 6.35, 6.35, 19.05);
    // In millimetres: 210 - 12.7 = 197.3, so the description column, starting at 110, is 87.3
    // wide.
    const double largura = 210 - 2 * 6.35;
    const QFont titulo("Arial", 14, QFont::Bold), rotulo("Arial", 9, QFont::Bold),
        normal("Arial", 8);
    // Columns: company, kind, date, key, document, then the description to the right edge.
    struct Col {
        double x, w;
        Qt::Alignment a;
    };
    const Col empresa{0, 14, Qt::AlignRight}, especie{17, 16, Qt::AlignLeft},
        data{35, 18, Qt::AlignLeft}, chave{55, 20, Qt::AlignRight},
        documento{78, 30, Qt::AlignLeft}, descricao{110, largura - 110, Qt::AlignLeft};
    auto em = [](const Col& c, double y, double h) { return QRectF(c.x, y, c.w, h); };

    const QString nomeEmpresa = QString::fromStdString(sEmpresaContabil);
    const QString periodo = QString::fromStdString(sPeriodoContabil);
    // The band functions capture by value because they can be called after this function has
    // returned. The copy of r made here has the title but no detail rows yet, and a title changed
    // later would not reach the header.
    r.pageHeader = [=](const report::PageNumber&) {
        report::Band b;
        b.heightMm = 30;
        b.texts.push_back({QRectF(0, 0, largura, 8), r.title, titulo, Qt::AlignRight});
        b.texts.push_back({QRectF(0, 10, 20, 5), "Empresa:", rotulo});
        b.texts.push_back({QRectF(20, 10, largura - 20, 5), nomeEmpresa, normal});
        b.texts.push_back({QRectF(0, 16, 20, 5), u("Período:"), rotulo});
        b.texts.push_back({QRectF(20, 16, largura - 20, 5), periodo, normal});
        b.texts.push_back({em(empresa, 23, 5), "Empresa", rotulo, empresa.a});
        b.texts.push_back({em(especie, 23, 5), u("Espécie"), rotulo});
        b.texts.push_back({em(data, 23, 5), "Data", rotulo});
        b.texts.push_back({em(chave, 23, 5), "Chave", rotulo, chave.a});
        b.texts.push_back({em(documento, 23, 5), "Documento", rotulo});
        b.texts.push_back({em(descricao, 23, 5), u("Descrição"), rotulo});
        b.lines.push_back({QPointF(0, 29), QPointF(largura, 29)});
        return b;
    };
    // Fetched once outside the footer function, so each page carries the same date.
    const QString emissao = QString::fromStdString(db::formatDateTime(std::floor(DataServidor())));
    r.pageFooter = [=](const report::PageNumber& n) {
        report::Band b;
        b.heightMm = 8;
        b.lines.push_back({QPointF(0, 1), QPointF(largura, 1)});
        b.texts.push_back({QRectF(0, 2, 90, 5), "Korav - Sistemas Corporativos - RB", normal});
        b.texts.push_back({QRectF(95, 2, 50, 5), u("Emissão: ") + emissao, normal});
        b.texts.push_back({QRectF(largura - 30, 2, 30, 5), QString("Pag.: %1").arg(n.page), normal,
                           Qt::AlignRight});
        return b;
    };
    // The report reads the rows as they are now; the window's grid keeps its own.
    db::Query q("Data_Base");
    q.setSql(kConsulta);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        report::Band b;
        b.heightMm = 5;
        b.texts.push_back(
            {em(empresa, 0.5, 4), texto(q.fieldByName("CODIGO_EMPRESA")), normal, empresa.a});
        b.texts.push_back({em(especie, 0.5, 4), texto(q.fieldByName("ESPECIE")), normal});
        b.texts.push_back({em(data, 0.5, 4), texto(q.fieldByName("DATA")), normal});
        b.texts.push_back({em(chave, 0.5, 4), texto(q.fieldByName("CHAVE")), normal, chave.a});
        b.texts.push_back({em(documento, 0.5, 4), texto(q.fieldByName("DOCUMENTO")), normal});
        // Takes the full error text, not the 250-character alias shown in the grid.
        b.texts.push_back({em(descricao, 0.5, 4), texto(q.fieldByName("DESCRICAO_ERRO")), normal,
                           Qt::AlignLeft, true});
        r.details.push_back(std::move(b));
    }
    return r;
}

// Builds the report anew at each click and so queries the table again; the paper can differ from a
// grid filled earlier.
void TF_ProcessarContabilizacaoInconsistencia::SB_ImprimeClick() {
    const std::string falha = ImprimeRelatorio(Relatorio());
    if (!falha.empty()) throw std::runtime_error(falha);
}

// Reabre has to come before isEmpty, which looks at the rows it fetched. Without rows the window
// is freed unseen, and unique_ptr also frees it when the query throws.
void MostraInconsistenciasContabeis() {
    auto janela = std::make_unique<TF_ProcessarContabilizacaoInconsistencia>();
    janela->Reabre();
    if (!janela->Q_Inconsistencia.isEmpty()) ui::execModal(*janela);
}

// Hands over the function itself; this call builds no window and runs no query.
void InstalaRelatorioContabil() {
    TF_Erro::InstalaRelatorioContabil(MostraInconsistenciasContabeis);
}
