/*
 * Opens TF_Preview modally through Execute and works it from inside with clicks and keys, checking
 * the page, zoom, scroll bars and focus. The pages come from a generated report whose line count
 * decides how many there are. The window blocks its caller, so each case runs in a hook called
 * while it is open. The printing test also sends jobs to test queues and changes the process's
 * current printer and environment, which it resets at the end.
 */
#include "reports/preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "labels/etiqueta_zpl.h"
#include "platform/print/cups_fixture.h"
#include "platform/ui/messagebox.h"
#include "reports/numedit.h"

namespace {

// Builds a Letter report with one 8 mm band per line. Of the page's 279.4 mm, the margins leave
// 266.7 and the footer 260.7, which holds 32 lines: 100 lines make 4 pages and 10 lines make one.
report::Report relatorio(int linhas) {
    report::Report r;
    r.title = "Teste";
    r.pageSize = QPageSize(QPageSize::Letter);
    r.marginsMm = QMarginsF(6.35, 6.35, 6.35, 6.35);
    // Called with the page's number, so each page gets its own footer text.
    r.pageFooter = [](const report::PageNumber& n) {
        report::Band b;
        b.heightMm = 6;
        b.texts.push_back({QRectF(0, 0, 100, 5), QString("Pagina %1").arg(n.page), QFont()});
        return b;
    };
    for (int i = 0; i < linhas; ++i) {
        report::Band b;
        b.heightMm = 8;
        b.texts.push_back({QRectF(0, 0, 100, 6), QString("linha %1").arg(i), QFont()});
        r.details.push_back(b);
    }
    return r;
}

// Runs the preview modally; what to do with it is the case's (the window is closed after).
void comPreview(const report::Report& r, const std::function<void(TF_Preview&)>& caso) {
    TF_Preview preview;
    // Shows that the hook ran; without it a preview that never opened would pass with no case
    // checked.
    bool visto = false;
    ui::setModalHook([&](QDialog& d) {
        visto = true;
        auto& p = static_cast<TF_Preview&>(d);
        p.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&p));
        QApplication::processEvents();
        caso(p);
        // A case may have closed the window itself, as the one with Escape does. Otherwise it is
        // closed here, since Execute returns only after that.
        if (p.isVisible()) p.close();
    });
    preview.Execute(r);
    // The hook holds references to locals of this function, so it must be gone before they are.
    ui::setModalHook({});
    EXPECT_TRUE(visto);
}

int pagina(TF_Preview& p) {
    return p.ppViewer1->currentPage();
}

TEST(PreviewTest, OpensMaximizedRenderedOnTheFirstEntryOfThePageBox) {
    comPreview(relatorio(100), [](TF_Preview& p) {
        EXPECT_EQ(p.windowTitle(), QString::fromUtf8("Visualização"));
        EXPECT_TRUE(p.windowState() & Qt::WindowMaximized);
        // The page box has the focus from the start, so typing and the scrolling keys work without
        // a click.
        EXPECT_TRUE(p.NumEdit1->hasFocus());
        EXPECT_TRUE(p.Executed);
        EXPECT_EQ(p.NumEdit1->Decimals(), 0);
        EXPECT_EQ(p.NumEdit1->Alignment(), TNumEdit::TAlignment::Center);
        EXPECT_EQ(p.NumEdit1->toolTip(), QString::fromUtf8("Ir para a página ..."));
        EXPECT_EQ(p.AdrockComboBox1->currentIndex(), 0);
        EXPECT_EQ(p.ppViewer1->zoomMode(), QPrintPreviewWidget::FitToWidth);
        EXPECT_EQ(p.ppViewer1->pageCount(), 4);
        EXPECT_EQ(p.L_Status->text(), QString::fromUtf8("Página 1 de 4"));
        EXPECT_EQ(p.btnImprime->toolTip(), QString::fromUtf8("Imprimir o relatório"));
        EXPECT_EQ(p.btnSair->toolTip(), "Fechar a janela");
        QStringList menu;
        for (QAction* a : p.PopupMenu1->actions())
            menu << a->text() + " " + a->shortcut().toString();
        EXPECT_EQ(menu,
                  QStringList({"Imprime Ctrl+P", QString::fromUtf8("Ir para página ... Ctrl+G"),
                               "Zoom Ctrl+Z", "Sair Esc"}));
    });
}

// Page changes stop at both ends: next on page 4 stays on 4 and previous on page 1 stays on 1. The
// page box and the status text follow the buttons.
TEST(PreviewTest, ButtonsAndThePageBoxChangeThePageShown) {
    comPreview(relatorio(100), [](TF_Preview& p) {
        p.btnProxima->click();
        EXPECT_EQ(pagina(p), 2);
        EXPECT_EQ(p.NumEdit1->Value(), 2);
        EXPECT_EQ(p.L_Status->text(), QString::fromUtf8("Página 2 de 4"));
        p.btnUltima->click();
        EXPECT_EQ(pagina(p), 4);
        p.btnProxima->click();
        EXPECT_EQ(pagina(p), 4) << "no page after the last";
        p.btnAnterior->click();
        EXPECT_EQ(pagina(p), 3);
        p.btnPrimeira->click();
        EXPECT_EQ(pagina(p), 1);
        p.btnAnterior->click();
        EXPECT_EQ(pagina(p), 1);

        p.NumEdit1->setFocus();
        QTest::keyClicks(p.NumEdit1, "3");
        QTest::keyClick(p.NumEdit1, Qt::Key_Return);
        EXPECT_EQ(pagina(p), 3) << "Enter goes to the page typed";
        // Relies on the box being selected again after Enter: a 2 added behind the 3 would read 32
        // and end on page 4.
        QTest::keyClicks(p.NumEdit1, "2");
        p.AdrockComboBox1->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(pagina(p), 2) << "so does leaving the box";
        p.NumEdit1->setFocus();
        QTest::keyClicks(p.NumEdit1, "99");
        QTest::keyClick(p.NumEdit1, Qt::Key_Return);
        EXPECT_EQ(pagina(p), 4) << "a page past the end is the last";
    });
}

// The keys go to the page box, yet they move the viewer. Plain keys scroll within the page and
// turn it only at its edge; with Ctrl, Home and End go to the first and last page.
TEST(PreviewTest, KeysOfThePageBoxScrollAndTurnPages) {
    comPreview(relatorio(100), [](TF_Preview& p) {
        QScrollBar* barra = p.Visor()->verticalScrollBar();
        auto tecla = [&](Qt::Key k, Qt::KeyboardModifiers m = {}) {
            QTest::keyClick(p.NumEdit1, k, m);
        };
        tecla(Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(pagina(p), 4);
        tecla(Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(pagina(p), 1);

        // Ctrl+Home has just shown the top of page 1, so this is the reference for the scrolling
        // that follows.
        const int topo = barra->value();
        tecla(Qt::Key_Down);
        EXPECT_EQ(barra->value(), topo + barra->singleStep());
        tecla(Qt::Key_Up);
        EXPECT_EQ(barra->value(), topo);
        tecla(Qt::Key_PageDown);
        EXPECT_EQ(barra->value(), topo + 10 * barra->singleStep()) << "ten steps inside the page";
        EXPECT_EQ(pagina(p), 1);
        tecla(Qt::Key_End);
        EXPECT_EQ(pagina(p), 1) << "End: the bottom of the same page";
        // The bottom of page 1, kept to check that turning back from page 2 lands here and not at
        // the top.
        const int base = barra->value();
        EXPECT_GT(base, topo);
        tecla(Qt::Key_PageDown);
        EXPECT_EQ(pagina(p), 2) << "at the bottom Page Down turns to the next page";
        tecla(Qt::Key_PageUp);
        EXPECT_EQ(pagina(p), 1) << "at the top Page Up turns back";
        EXPECT_EQ(barra->value(), base) << "showing the previous page's bottom";
        tecla(Qt::Key_Home);
        EXPECT_EQ(barra->value(), topo);

        p.AdrockComboBox1->setCurrentIndex(8);  // 150%: wider than the window
        QScrollBar* lado = p.Visor()->horizontalScrollBar();
        // Read after the zoom change, which alters the bar's range.
        const int x = lado->value();
        tecla(Qt::Key_Right);
        EXPECT_EQ(lado->value(), x + lado->singleStep());
        tecla(Qt::Key_Left);
        EXPECT_EQ(lado->value(), x);
    });
}

TEST(PreviewTest, EachZoomEntrySetsTheViewersZoomAndGivesTheFocusBack) {
    comPreview(relatorio(10), [](TF_Preview& p) {
        // The expected zoom for each entry, in list order. The two fitting modes carry 0, which is
        // not compared.
        struct {
            QString texto;
            QPrintPreviewWidget::ZoomMode modo;
            double fator;
        } zoom[] = {{QString::fromUtf8("Largura da Página"), QPrintPreviewWidget::FitToWidth, 0},
                    {QString::fromUtf8("Página Inteira"), QPrintPreviewWidget::FitInView, 0},
                    {"Tamanho Normal", QPrintPreviewWidget::CustomZoom, 1.0},
                    {"10%", QPrintPreviewWidget::CustomZoom, 0.10},
                    {"25%", QPrintPreviewWidget::CustomZoom, 0.25},
                    {"50%", QPrintPreviewWidget::CustomZoom, 0.50},
                    {"75%", QPrintPreviewWidget::CustomZoom, 0.75},
                    {"100%", QPrintPreviewWidget::CustomZoom, 1.0},
                    {"150%", QPrintPreviewWidget::CustomZoom, 1.5}};
        ASSERT_EQ(p.AdrockComboBox1->count(), 9);
        // Runs backwards because the list opens on entry 0: setting the index it already has would
        // signal no change, so starting there would not test that entry.
        for (int i = 8; i >= 0; --i) {
            SCOPED_TRACE(p.AdrockComboBox1->itemText(i).toStdString());
            EXPECT_EQ(p.AdrockComboBox1->itemText(i), zoom[i].texto);
            // Moved to the list first, otherwise the box would still have the focus and the check
            // below would prove nothing.
            p.AdrockComboBox1->setFocus();
            p.AdrockComboBox1->setCurrentIndex(i);
            EXPECT_EQ(p.ppViewer1->zoomMode(), zoom[i].modo);
            // In the fitting modes the factor depends on the window's size, so only the custom
            // ones have a fixed number.
            if (zoom[i].modo == QPrintPreviewWidget::CustomZoom) {
                EXPECT_DOUBLE_EQ(p.ppViewer1->zoomFactor(), zoom[i].fator);
            }
            EXPECT_TRUE(p.NumEdit1->hasFocus());
        }
        // These three keys form a chain: each is sent to the control that the one before left
        // focused, and Escape comes last because it closes the window.
        QTest::keyClick(p.NumEdit1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(p.AdrockComboBox1->hasFocus()) << "Ctrl+Z: the zoom list";
        QTest::keyClick(p.AdrockComboBox1, Qt::Key_G, Qt::ControlModifier);
        EXPECT_TRUE(p.NumEdit1->hasFocus()) << "Ctrl+G: the page box";
        QTest::keyClick(p.NumEdit1, Qt::Key_Escape);
        EXPECT_FALSE(p.isVisible()) << "Escape: Sair";
    });
}

// Reports go to the report printer: the spooler's default unless print/report_printer names
// another queue, and never the queue a GENERIC label job made the process's current printer.
TEST(PreviewTest, PrintsOnTheReportPrinterAndSaysWhenItCannot) {
    CupsServer* cups = nullptr;
    KORAV_USE_CUPS(cups);
    // With no queue named in the settings the report must fall to the spooler's default.
    unsetenv("KORAV_PRINT_REPORT_PRINTER");
    // Job lists may already hold entries, so each wait and comparison starts from a count taken
    // beforehand.
    const size_t rotulos = cups->generic.jobs().size();
    // A label job goes first to leave the generic queue as the current printer, the state in which
    // a report could go astray.
    EnviarImpressora("^XA^FDCaixa^XZ", "GENERIC");
    ASSERT_TRUE(cups->generic.waitJobs(rotulos + 1));
    ASSERT_EQ(print::currentPrinter(), "Zebra-Generic-ZPL") << "the label job chose its queue";

    const size_t padrao = cups->etiquetas.jobs().size();
    comPreview(relatorio(100), [](TF_Preview& p) { p.btnImprime->click(); });
    // Jobs reach the queue some time after the click, hence the wait before looking at the last
    // one.
    ASSERT_TRUE(cups->etiquetas.waitJobs(padrao + 1)) << "the default queue takes the report";
    EXPECT_EQ(cups->etiquetas.jobs().back().substr(0, 5), "%PDF-");
    EXPECT_EQ(cups->generic.jobs().size(), rotulos + 1) << "the label queue got a report";

    // A queue named in the settings takes it, whatever the current printer.
    print::setCurrentPrinter("Etiquetas");
    // The current printer is now the other queue, so a job arriving here can only have followed
    // the setting.
    setenv("KORAV_PRINT_REPORT_PRINTER", "Zebra-Generic-ZPL", 1);
    comPreview(relatorio(1), [](TF_Preview& p) { p.btnImprime->click(); });
    ASSERT_TRUE(cups->generic.waitJobs(rotulos + 2));
    EXPECT_EQ(cups->generic.jobs().back().substr(0, 5), "%PDF-");

    setenv("KORAV_PRINT_REPORT_PRINTER", "Impressora-Inexistente", 1);
    ui::clearShownBoxes();
    // Answers the message box at once; nobody is there to press its button.
    ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
    comPreview(relatorio(1),
               [](TF_Preview& p) { QTest::keyClick(&p, Qt::Key_P, Qt::ControlModifier); });
    // The answerer, variable and current printer outlast the test, so they are put back before the
    // ASSERT below, which can end it early.
    ui::setAnswerer({});
    unsetenv("KORAV_PRINT_REPORT_PRINTER");
    print::setCurrentPrinter("");
    ASSERT_EQ(ui::shownBoxes().size(), 1u);
    EXPECT_NE(ui::shownBoxes()[0].text.find("Impressora-Inexistente"), std::string::npos)
        << ui::shownBoxes()[0].text;
}

}  // namespace
