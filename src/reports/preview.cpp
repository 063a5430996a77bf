/*
 * Shows a report in a maximized modal window where its pages can be turned, scrolled and zoomed,
 * and prints it. Execute stores the report and puts its layout on the preview printer; showEvent
 * then resets the zoom and moves the focus to the page box, whose first focus-in makes the viewer
 * ask DesenhaPaginas for the pages. From there eventFilter turns the box's keys into scrolling or
 * page turns, and PaginaMudou writes the viewer's page back to the box. Printing does not use the
 * viewer: the stored report goes to a queue of its own.
 */
#include "reports/preview.h"

#include <QAction>
#include <QComboBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/print/print.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "reports/numedit.h"

namespace {

// One zoom choice. The label is UTF-8, and fator is read for CustomZoom alone, so the fitting
// modes leave it 0.
struct Zoom {
    const char* texto;
    QPrintPreviewWidget::ZoomMode modo;
    double fator;
};
// The combo box is filled in this order and its index serves as the row number here. Row 0 is the
// zoom that showEvent selects at each showing.
const Zoom kZoom[] = {
    {"Largura da Página", QPrintPreviewWidget::FitToWidth, 0},
    {"Página Inteira", QPrintPreviewWidget::FitInView, 0},
    {"Tamanho Normal", QPrintPreviewWidget::CustomZoom, 1.0},
    {"10%", QPrintPreviewWidget::CustomZoom, 0.10},
    {"25%", QPrintPreviewWidget::CustomZoom, 0.25},
    {"50%", QPrintPreviewWidget::CustomZoom, 0.50},
    {"75%", QPrintPreviewWidget::CustomZoom, 0.75},
    {"100%", QPrintPreviewWidget::CustomZoom, 1.0},
    {"150%", QPrintPreviewWidget::CustomZoom, 1.5},
};

constexpr int kPassosPorPagina = 10;  // Page Up / Page Down scroll steps

QToolButton* botao(QWidget* pai, const char* nome, const QString& texto, const QString& dica,
                   QStyle::StandardPixmap icone) {
    auto* b = new QToolButton(pai);
    b->setObjectName(nome);
    b->setText(texto);
    b->setToolTip(dica);
    b->setIcon(pai->style()->standardIcon(icone));
    b->setToolButtonStyle(texto.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

TF_Preview::TF_Preview(QWidget* parent) : QDialog(parent) {
    setObjectName("F_Preview");
    setWindowTitle(QString::fromUtf8("Visualização"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    printer_ = new QPrinter(QPrinter::HighResolution);

    auto* barra = new QHBoxLayout;
    btnSair = botao(this, "btnSair", "&Sair", "Fechar a janela", QStyle::SP_DialogCloseButton);
    btnImprime = botao(this, "btnImprime", "&Imprime", QString::fromUtf8("Imprimir o relatório"),
                       QStyle::SP_DialogSaveButton);
    barra->addWidget(btnSair);
    barra->addWidget(btnImprime);

    gbPaginacao = new QGroupBox(QString::fromUtf8("Paginação"), this);
    gbPaginacao->setObjectName("gbPaginacao");
    auto* paginas = new QHBoxLayout(gbPaginacao);
    btnPrimeira = botao(this, "btnPrimeira", "", QString::fromUtf8("Primeira página"),
                        QStyle::SP_MediaSkipBackward);
    btnAnterior = botao(this, "btnAnterior", "", QString::fromUtf8("Página anterior"),
                        QStyle::SP_MediaSeekBackward);
    NumEdit1 = new TNumEdit(gbPaginacao);
    NumEdit1->setObjectName("NumEdit1");
    NumEdit1->setToolTip(QString::fromUtf8("Ir para a página ..."));
    NumEdit1->SetDecimals(0);
    NumEdit1->SetAlignment(TNumEdit::TAlignment::Center);
    NumEdit1->SetShowSeparator(true);
    NumEdit1->SetValue(1);
    NumEdit1->setFixedWidth(70);
    btnProxima = botao(this, "btnProxima", "", QString::fromUtf8("Próxima página"),
                       QStyle::SP_MediaSeekForward);
    btnUltima = botao(this, "btnUltima", "", QString::fromUtf8("Última página"),
                      QStyle::SP_MediaSkipForward);
    for (QWidget* w : {static_cast<QWidget*>(btnPrimeira), static_cast<QWidget*>(btnAnterior),
                       static_cast<QWidget*>(NumEdit1), static_cast<QWidget*>(btnProxima),
                       static_cast<QWidget*>(btnUltima)})
        paginas->addWidget(w);
    barra->addWidget(gbPaginacao);

    gbZoom = new QGroupBox("Zoom", this);
    gbZoom->setObjectName("gbZoom");
    auto* zoom = new QHBoxLayout(gbZoom);
    AdrockComboBox1 = new QComboBox(gbZoom);
    AdrockComboBox1->setObjectName("AdrockComboBox1");
    // Filled before currentIndexChanged is connected: the first addItem moves the index from -1 to
    // 0, and the slot would then use ppViewer1, which is not created yet.
    for (const Zoom& z : kZoom) AdrockComboBox1->addItem(QString::fromUtf8(z.texto));
    zoom->addWidget(AdrockComboBox1);
    barra->addWidget(gbZoom);
    barra->addStretch(1);

    ppViewer1 = new QPrintPreviewWidget(printer_, this);
    ppViewer1->setObjectName("ppViewer1");
    L_Status = new QLabel(this);
    L_Status->setObjectName("L_Status");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(barra);
    layout->addWidget(ppViewer1, 1);
    layout->addWidget(L_Status);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // Each action is added to the dialog as well as to the menu, so that its shortcut works while
    // the popup is closed.
    auto acao = [this](const char* nome, const char* texto, const QKeySequence& atalho) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(texto));
        a->setObjectName(nome);
        a->setShortcut(atalho);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    Imprime1 = acao("Imprime1", "Imprime", QKeySequence(Qt::CTRL | Qt::Key_P));
    IrParaPagina1 = acao("IrParaPagina1", "Ir para página ...", QKeySequence(Qt::CTRL | Qt::Key_G));
    Zoom1 = acao("Zoom1", "Zoom", QKeySequence(Qt::CTRL | Qt::Key_Z));
    Sair1 = acao("Sair1", "Sair", QKeySequence(Qt::Key_Escape));
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The position comes in the coordinates of the widget that sends the signal, so the dialog and
    // the viewer each map their own.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });
    ppViewer1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ppViewer1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(ppViewer1->mapToGlobal(p)); });

    connect(ppViewer1, &QPrintPreviewWidget::paintRequested, this, &TF_Preview::DesenhaPaginas);
    connect(ppViewer1, &QPrintPreviewWidget::previewChanged, this, &TF_Preview::PaginaMudou);
    connect(btnSair, &QToolButton::clicked, this, &QDialog::close);
    connect(Sair1, &QAction::triggered, this, &QDialog::close);
    connect(btnImprime, &QToolButton::clicked, this, &TF_Preview::Imprimir);
    connect(Imprime1, &QAction::triggered, this, &TF_Preview::Imprimir);
    connect(IrParaPagina1, &QAction::triggered, this, [this] { NumEdit1->setFocus(); });
    connect(Zoom1, &QAction::triggered, this, [this] { AdrockComboBox1->setFocus(); });
    connect(btnPrimeira, &QToolButton::clicked, this, [this] { IrParaPagina(1); });
    connect(btnAnterior, &QToolButton::clicked, this,
            [this] { IrParaPagina(ppViewer1->currentPage() - 1); });
    connect(btnProxima, &QToolButton::clicked, this,
            [this] { IrParaPagina(ppViewer1->currentPage() + 1); });
    connect(btnUltima, &QToolButton::clicked, this,
            [this] { IrParaPagina(ppViewer1->pageCount()); });
    connect(AdrockComboBox1, &QComboBox::currentIndexChanged, this,
            &TF_Preview::AdrockComboBox1Change);
    NumEdit1->installEventFilter(this);
    // A page keeps its top in place when the window or the zoom changes the viewer's size.
    if (QGraphicsView* v = Visor()) {
        v->setResizeAnchor(QGraphicsView::NoAnchor);
        v->setTransformationAnchor(QGraphicsView::NoAnchor);
    }
}

TF_Preview::~TF_Preview() {
    // The filter uses ppViewer1, so it is detached first; a focus-out during the teardown would
    // otherwise reach a deleted viewer.
    NumEdit1->removeEventFilter(this);
    delete ppViewer1;  // before the printer it paints on
    delete printer_;
}

// The layout has to be on the printer before the window shows, because the viewer generates its
// pages from that printer. relatorio_ keeps the report for the later render and print requests.
void TF_Preview::Execute(const report::Report& relatorio) {
    relatorio_ = relatorio;
    report::applyPageLayout(relatorio_, *printer_);
    printer_->setDocName(relatorio_.title);
    ui::execModal(*this);
}

void TF_Preview::showEvent(QShowEvent* event) {
    // Cleared before the focus is moved below, since the box's next focus-in looks at this flag to
    // decide whether to render.
    Executed = false;
    setWindowState(windowState() | Qt::WindowMaximized);
    QDialog::showEvent(event);
    // setCurrentIndex signals only a real change. With the combo already at 0 the slot is called
    // by hand; coming from "50%" (index 5), the move to 0 calls it.
    if (AdrockComboBox1->currentIndex() == 0)
        AdrockComboBox1Change();
    else
        AdrockComboBox1->setCurrentIndex(0);
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::DesenhaPaginas(QPrinter* printer) {
    report::render(relatorio_, *printer);
}

// Copies from the viewer to the box and the label and turns no page itself, so previewChanged can
// call it without a loop. A number typed but not yet confirmed is overwritten.
void TF_Preview::PaginaMudou() {
    const int pagina = ppViewer1->currentPage();
    NumEdit1->SetValue(pagina);  // selected again when the box has the focus
    L_Status->setText(QString::fromUtf8("Página %1 de %2").arg(pagina).arg(ppViewer1->pageCount()));
}

void TF_Preview::IrParaPagina(int pagina) {
    const int total = ppViewer1->pageCount();
    // With no pages generated there is nothing to turn to, and std::clamp needs an upper bound not
    // below the lower one.
    if (total < 1) return;
    ppViewer1->setCurrentPage(std::clamp(pagina, 1, total));
    // Called here because staying on the same page may signal nothing: a 9 typed on page 5 of 5
    // must still become 5 in the box.
    PaginaMudou();
}

std::string ImpressoraRelatorios() {
    const std::string escolhida = settings::value("print/report_printer");
    return escolhida.empty() ? print::defaultPrinter() : escolhida;
}

// The queue is tried even when the printer name is empty. After a failure the name decides the
// reason given: no printer installed, or the error the print call returned.
std::string ImprimeRelatorio(const report::Report& relatorio) {
    const std::string impressora = ImpressoraRelatorios();
    const report::Outcome o = report::printToQueue(relatorio, impressora);
    if (o.ok()) return "";
    return QString::fromUtf8("Não foi possível imprimir o relatório: ").toStdString() +
           (impressora.empty() ? QString::fromUtf8("nenhuma impressora instalada").toStdString()
                               : o.error);
}

void TF_Preview::Imprimir() {
    const std::string falha = ImprimeRelatorio(relatorio_);
    if (!falha.empty()) ui::warning(falha);
}

void TF_Preview::AdrockComboBox1Change() {
    const int i = AdrockComboBox1->currentIndex();
    if (i < 0 || i >= int(std::size(kZoom))) return;
    const Zoom& z = kZoom[i];
    ppViewer1->setZoomMode(z.modo);
    // setZoomFactor itself switches the viewer to CustomZoom, so calling it for a fitting mode
    // would undo the mode just set.
    if (z.modo == QPrintPreviewWidget::CustomZoom) ppViewer1->setZoomFactor(z.fator);
    // Back to the page box, where eventFilter catches the scrolling keys; left in the combo, the
    // arrow keys would change the zoom again.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

// QPrintPreviewWidget does not expose its view, so it is looked up among the children; callers
// test for null.
QGraphicsView* TF_Preview::Visor() const {
    return ppViewer1->findChild<QGraphicsView*>();
}

// Finds a page by position: with the rectangles sorted by top, the nth one is page n, which holds
// while pages lie one below another. The results are viewport pixels, so topo is negative once the
// top has scrolled out of view. On false, topo and base are left untouched.
bool TF_Preview::BordasDaPagina(int pagina, double& topo, double& base) const {
    QGraphicsView* v = Visor();
    if (!v || !v->scene()) return false;
    std::vector<QRectF> paginas;
    // A page item's bounds take in a border for its shadow of 1/25 of the paper's longer side
    // (1/27 of the bounds') on every side.
    for (QGraphicsItem* item : v->scene()->items()) {
        if (item->parentItem()) continue;
        const QRectF b = item->boundingRect();
        // For paper whose longer side is 250 the border is 10, so the bounds measure 270, and 270
        // / 27 gives the 10 back.
        const double borda = std::max(b.width(), b.height()) / 27;
        paginas.push_back(item->mapRectToScene(b.adjusted(borda, borda, -borda, -borda)));
    }
    std::sort(paginas.begin(), paginas.end(),
              [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    if (pagina < 1 || pagina > int(paginas.size())) return false;
    const QRect r = v->mapFromScene(paginas[size_t(pagina - 1)]).boundingRect();
    topo = r.top();
    base = r.bottom();
    return true;
}

// Turns to the page, then scrolls to its bottom or its top. The edges are taken for currentPage,
// not pagina, because IrParaPagina may have limited the number.
void TF_Preview::RolaPara(int pagina, bool mostraBase) {
    IrParaPagina(pagina);
    double topo = 0, base = 0;
    QGraphicsView* v = Visor();
    if (!v || !BordasDaPagina(ppViewer1->currentPage(), topo, base)) return;
    // The viewer keeps a margin of 10 pixels above a page it turns to.
    QScrollBar* barra = v->verticalScrollBar();
    // The edges are relative to the viewport, so the distance is added to the bar's present value.
    // With the bar at 500, a viewport 800 high and base 1100, the move is 1100 - 800 + 1 = 301,
    // which leaves the bottom at 799, the last visible row. With topo 210 the move is 200. The bar
    // limits the result to its range.
    barra->setValue(barra->value() +
                    int(mostraBase ? base - v->viewport()->height() + 1 : topo - 10));
    // Repeated because IrParaPagina filled the box and label before this scroll, which can change
    // the viewer's current page.
    PaginaMudou();
}

// True means the key was used for the viewer and the box must not see it as well; false lets
// digits and editing keys through.
bool TF_Preview::TeclaDaPagina(QKeyEvent* e) {
    QGraphicsView* v = Visor();
    if (!v) return false;
    QScrollBar* vertical = v->verticalScrollBar();
    QScrollBar* horizontal = v->horizontalScrollBar();
    const int pagina = ppViewer1->currentPage();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    double topo = 0, base = 0;
    const bool bordas = BordasDaPagina(pagina, topo, base);

    switch (e->key()) {
        case Qt::Key_PageUp:
            // The page is left once its top is in view, within one pixel, and the previous one is
            // shown from its bottom so that reading continues backwards. Otherwise, and on page 1,
            // the view just scrolls.
            if (bordas && topo >= -1 && pagina > 1)
                RolaPara(pagina - 1, true);
            else
                vertical->setValue(vertical->value() - kPassosPorPagina * vertical->singleStep());
            return true;
        case Qt::Key_PageDown:
            // The mirror case: in a viewport 800 high, a bottom at 801 or less counts as reached,
            // and the next page opens at its top.
            if (bordas && base <= v->viewport()->height() + 1 && pagina < ppViewer1->pageCount())
                RolaPara(pagina + 1, false);
            else
                vertical->setValue(vertical->value() + kPassosPorPagina * vertical->singleStep());
            return true;
        case Qt::Key_Home:
            if (ctrl)
                IrParaPagina(1);
            else
                RolaPara(pagina, false);
            return true;
        case Qt::Key_End:
            if (ctrl)
                RolaPara(ppViewer1->pageCount(), true);
            else
                RolaPara(pagina, true);
            return true;
        case Qt::Key_Up:
            vertical->setValue(vertical->value() - vertical->singleStep());
            return true;
        case Qt::Key_Down:
            vertical->setValue(vertical->value() + vertical->singleStep());
            return true;
        case Qt::Key_Left:
            horizontal->setValue(horizontal->value() - horizontal->singleStep());
            return true;
        case Qt::Key_Right:
            horizontal->setValue(horizontal->value() + horizontal->singleStep());
            return true;
        default:
            return false;
    }
}

bool TF_Preview::eventFilter(QObject* watched, QEvent* event) {
    if (watched != NumEdit1) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::FocusIn:
            // The first time the page box is entered in a showing the report is rendered.
            if (!Executed) {
                // Set before rendering, so that a focus-in arriving meanwhile does not render
                // again. RolaPara follows updatePreview because it needs the generated pages to
                // measure.
                Executed = true;
                ppViewer1->updatePreview();
                RolaPara(1, false);  // the first page from its top
            }
            break;
        case QEvent::FocusOut:
            // Leaving the box confirms the typed number just as Enter does, including the limit to
            // existing pages.
            IrParaPagina(int(NumEdit1->Value()));
            break;
        case QEvent::ShortcutOverride: {
            // Ctrl+Z is the menu's "Zoom" here, not the edit's undo.
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Z && (k->modifiers() & Qt::ControlModifier)) {
                // Left unaccepted, the key goes on to shortcut matching and reaches Zoom1;
                // returning true keeps the box from claiming it.
                event->ignore();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                IrParaPagina(int(NumEdit1->Value()));
                return true;
            }
            return TeclaDaPagina(k);
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}
