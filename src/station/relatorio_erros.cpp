/*
 * Lays out the station's error codes as a Letter report with a repeated header and footer and one
 * band per row. The header and footer are callbacks run per page, while the detail bands are built
 * at once by walking the query. Positions are in millimetres from the margins, and the header
 * captions share their left edges with the columns below them.
 */
#include "station/relatorio_erros.h"

#include <QDateTime>

#include "frame/funcoes.h"
#include "station/consultas.h"

namespace {

// 215.9 - 12.7 leaves 203.2 mm of usable width, which must agree with the 6.35 mm margins set on
// the report.
constexpr double kLargura = 215.9 - 2 * 6.35;  // Letter inside its margins

QString campo(const db::Query& q, const char* nome) {
    return QString::fromStdString(q.fieldByName(nome).asString());
}

}  // namespace

report::Report RelatorioTabelaErros(db::Query& Q_ListError) {
    report::Report r;
    r.title = "Tabela de Erros do PLC / ERP";
    r.pageSize = QPageSize(QPageSize::Letter);
    r.marginsMm = QMarginsF(6.35, 6.35, 6.35, 6.35);

    // The company's logo, read once for every page; without one the header keeps its place.
    const std::optional<QImage> logo = LogotipoEmpresa();
    const QFont titulo("Arial", 14, QFont::Bold), rotulo("Arial", 10, QFont::Bold);
    // Captures by copy because the callback outlives this function. The report is copied too, for
    // its title, so this stays ahead of the detail rows.
    r.pageHeader = [=](const report::PageNumber&) {
        report::Band b;
        b.heightMm = 28;
        if (logo) b.pictures.push_back({QRectF(0, 0, 40, 16), *logo});
        // Leaving 42 mm free on both sides keeps the title centred on the page: it runs from 42 to
        // 161.2 of 203.2.
        b.texts.push_back({QRectF(42, 4, kLargura - 84, 8), r.title, titulo, Qt::AlignHCenter});
        b.texts.push_back({QRectF(0, 21, 36, 5), QString::fromUtf8("Código DataMatrix"), rotulo});
        b.texts.push_back({QRectF(38, 21, 84, 5), QString::fromUtf8("Descrição do Erro"), rotulo});
        b.lines.push_back({QPointF(0, 27), QPointF(kLargura, 27)});
        return b;
    };
    // Taken once, so every page shows the same time.
    const QString impresso = QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss");
    const QFont rodape("Arial", 8);
    r.pageFooter = [=](const report::PageNumber& n) {
        report::Band b;
        b.heightMm = 8;
        b.lines.push_back({QPointF(0, 1), QPointF(kLargura, 1)});
        b.texts.push_back({QRectF(0, 2, 70, 5), impresso, rodape});
        b.texts.push_back(
            {QRectF(70, 2, 70, 5), "Korav - Sistemas Corporativos", rodape, Qt::AlignHCenter});
        b.texts.push_back({QRectF(kLargura - 50, 2, 50, 5),
                           QString::fromUtf8("Página %1 de %2").arg(n.page).arg(n.pages), rodape,
                           Qt::AlignRight});
        return b;
    };

    const QFont codigo("Arial", 10), descricao("Arial", 9), exemplo("Arial", 7);
    // Used as the number of steps from the first row: 2 means first() and then two next() calls,
    // ending on the third row.
    const int atual = Q_ListError.recNo();
    for (Q_ListError.first(); !Q_ListError.eof(); Q_ListError.next()) {
        report::Band b;
        b.heightMm = 8.5;
        b.texts.push_back({QRectF(0, 1, 30, 5), campo(Q_ListError, "CODIGO"), codigo});
        b.texts.push_back({QRectF(38, 1, 84, 5), campo(Q_ListError, "DESCRICAO"), descricao,
                           Qt::AlignLeft, true});
        // The two label texts are stacked in the last 79.2 mm, from 0.8 to 4.4 and from 4.4 to
        // 8.0, inside the 8.5 mm band.
        b.texts.push_back(
            {QRectF(124, 0.8, kLargura - 124, 3.6), campo(Q_ListError, "LABEL1"), exemplo});
        b.texts.push_back(
            {QRectF(124, 4.4, kLargura - 124, 3.6), campo(Q_ListError, "LABEL2"), exemplo});
        r.details.push_back(std::move(b));
    }
    Q_ListError.first();
    for (int i = 0; i < atual; ++i) Q_ListError.next();
    return r;
}

report::Report RelatorioTabelaErros() {
    db::Query q("Data_Base");
    q.setSql(consultas::Q_ListError());
    q.open();
    // The bands hold their own strings, so the local query may end with this call.
    return RelatorioTabelaErros(q);
}
