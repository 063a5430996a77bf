/*
 * Checks the accounting inconsistencies window against an embedded database. Rows are inserted,
 * then read back from the grid, from the text of the PDF report and through the error dialog. The
 * fixture registers its connection as "Data_Base", the name the queries use, and creates F_Erro.
 * Once InstalaRelatorioContabil has tied the window to that dialog, translating a CTB_ONLINE error
 * shows the recorded rows, if there are some, and then empties the table.
 */
#include "reports/processar_contabilizacao_inconsistencia.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "frame/erro.h"
#include "frame/fixture.h"
#include "frame/funcoes.h"
#include "platform/db/value.h"
#include "platform/ui/messagebox.h"
#include "support/pdf_text.h"

namespace {

// The embedded ERP with one company, the session on it, and the table the ERP records into.
class InconsistenciaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The company must exist before the session is set on it.
        erp.exec(
            "insert into korav_fis__empresa (codigo_empresa, razao_social) "
            "values (1, 'Frigorífico Demonstração Ltda')");
        erp.exec("select korav__pkg_korav__set_empresa(1)");
        database = std::make_unique<db::Database>("Data_Base");
        // Works on the fixture's own handle, so queries by name see the rows that erp.exec
        // inserts.
        database->adopt(erp.handle);
        CriaF_Erro();
        // Dropping the fraction takes the time of day off, leaving the date that the window's
        // period shows.
        hoje = db::formatDateTime(std::floor(DataServidor()));
    }
    void TearDown() override {
        // The hook may hold references to locals of a test that has ended, so it goes first. The
        // report is detached before F_Erro is released, and the connection goes last.
        ui::setModalHook({});
        TF_Erro::InstalaRelatorioContabil({});
        LiberaF_Erro();
        database.reset();
    }
    // One row as grava_inconsistencia writes it (date 2026-03-05).
    void linha(int chave, const std::string& especie, const std::string& documento,
               const std::string& descricao, int dia = 5) {
        erp.exec(
            "insert into korav_fis__inconsistencia_contabilizacao (codigo_empresa, data, "
            "chave, especie, documento, descricao_erro) values (1, " +
            std::to_string(db::encodeDate(2026, 3, dia)) + ", " + std::to_string(chave) + ", '" +
            especie + "', '" + documento + "', '" + descricao + "')");
    }
    int linhasGravadas() {
        db::Query q("Data_Base");
        // The same table that linha() fills: db::Query takes the dotted name, erp.exec the one
        // with a double underscore.
        q.setSql("select count(*) n from korav_fis.inconsistencia_contabilizacao");
        q.open();
        return q.fieldByName("n").asInteger();
    }
    // Declared before database, so it is destroyed after the object that uses its handle.
    ErpFixture erp;
    std::unique_ptr<db::Database> database;
    std::string hoje;
};

// Over 600 bytes of numbered words, well beyond the grid's 250 characters. The closing mark shows
// whether the end of the text was printed.
std::string descricaoLonga() {
    std::string d = "Conta contábil não parametrizada para o evento de produção";
    for (int i = 0; d.size() < 600; ++i) d += " parte" + std::to_string(i);
    return d + " FIM-DA-DESCRICAO";
}

TEST_F(InconsistenciaTest, GridShowsEveryRowCutAt250WithItsTitlesAndTotal) {
    const std::string longa = descricaoLonga();
    // Inserted with the later date first, so finding LE-17 in row 0 shows that the rows are
    // sorted.
    linha(18, "NF", "NF-900", "Histórico padrão ausente", 6);
    linha(17, "PRD", "LE-17", longa);
    TF_ProcessarContabilizacaoInconsistencia w;
    EXPECT_EQ(w.sEmpresaContabil, "FRIGORÍFICO DEMONSTRAÇÃO LTDA");
    // The period is a caption and does not filter: it covers a single day, yet rows from two
    // different days are listed.
    EXPECT_EQ(w.sPeriodoContabil, hoje + " a " + hoje);
    w.Reabre();
    ASSERT_EQ(w.DBGrid1->rowCount(), 2);
    QStringList titulos;
    for (int c = 0; c < w.DBGrid1->columnCount(); ++c)
        titulos << w.DBGrid1->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titulos, QStringList({"Empresa", "Data", "Chave", QString::fromUtf8("Espécie"),
                                    "Documento", QString::fromUtf8("Descrição")}));
    EXPECT_EQ(w.DBGrid1->horizontalHeader()->defaultAlignment() & Qt::AlignHCenter,
              Qt::AlignHCenter);
    // Ordered by date, then kind.
    EXPECT_EQ(w.DBGrid1->item(0, 4)->text(), "LE-17");
    EXPECT_EQ(w.DBGrid1->item(0, 1)->text(), "05/03/2026");
    EXPECT_EQ(w.DBGrid1->item(0, 2)->text(), "17");
    EXPECT_EQ(w.DBGrid1->item(1, 3)->text(), "NF");
    const QString cortada = w.DBGrid1->item(0, 5)->text();
    // Counted in QString characters, not UTF-8 bytes, so accented letters count once and are not
    // split.
    EXPECT_EQ(cortada.size(), 250);
    EXPECT_TRUE(QString::fromStdString(longa).startsWith(cortada));
    EXPECT_EQ(w.L_Total->text(), "Total:2");
    EXPECT_EQ(w.SB_Imprime->text(), "&Imprime");
    EXPECT_EQ(w.SB_Imprime->toolTip(), QString::fromUtf8("Imprimir o relatório"));
    EXPECT_EQ(w.SB_Sair->toolTip(), "Fechar a tela");
}

TEST_F(InconsistenciaTest, TheReportPrintsHeaderRowsWholeDescriptionAndNumberedPages) {
    KORAV_NEED_PDFTOTEXT();
    const std::string longa = descricaoLonga();
    linha(17, "PRD", "LE-17", longa);
    // Enough rows for at least three pages, so the heading is also checked on one that is neither
    // first nor last.
    for (int i = 0; i < 150; ++i)
        linha(1000 + i, "NF", "DOC-" + std::to_string(1000 + i), "Centro de custo inexistente", 7);
    TF_ProcessarContabilizacaoInconsistencia w;
    int paginas = 0;
    const QByteArray pdf = report::pdf(w.Relatorio(), &paginas);
    ASSERT_GT(paginas, 2);
    const std::vector<std::string> texto = pdfPages(pdf);
    // Must hold before the loop, which indexes the texts by page number.
    ASSERT_EQ(int(texto.size()), paginas);
    for (int p = 0; p < paginas; ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::string& t = texto[size_t(p)];
        for (const char* s :
             {"Relação Inconsistências Contabilização", "Empresa:", "FRIGORÍFICO DEMONSTRAÇÃO LTDA",
              "Período:", "Espécie", "Documento", "Descrição", "Data", "Chave",
              "Korav - Sistemas Corporativos - RB", "Emissão:"})
            EXPECT_NE(t.find(s), std::string::npos) << s;
        EXPECT_NE(t.find(hoje + " a " + hoje), std::string::npos);
        EXPECT_NE(t.find("Pag.: " + std::to_string(p + 1)), std::string::npos);
    }
    // The description wraps in its column, so both sides go through collapsed() and line breaks do
    // not matter in the comparison.
    const std::string tudo = collapsed(pdfText(pdf));
    EXPECT_NE(tudo.find(collapsed(longa)), std::string::npos) << "the description whole";
    EXPECT_NE(tudo.find("05/03/2026"), std::string::npos);
    // Each row has its own number, so one lost at a page break is named in the failure.
    for (int i = 0; i < 150; ++i)
        EXPECT_NE(tudo.find("DOC-" + std::to_string(1000 + i)), std::string::npos) << i;
}

TEST_F(InconsistenciaTest, AnEmptyTableAndOddTextStillMakeAReport) {
    KORAV_NEED_PDFTOTEXT();
    // With no rows the report still has one page, numbered like the others.
    TF_ProcessarContabilizacaoInconsistencia vazia;
    int paginas = 0;
    const std::string t = pdfText(report::pdf(vazia.Relatorio(), &paginas));
    EXPECT_EQ(paginas, 1);
    EXPECT_NE(t.find("Pag.: 1"), std::string::npos);

    // Several kilobytes outside Windows-1252, over more than one page: every sentence printed.
    std::string kilobytes;
    int frases = 0;
    // Each sentence ends in its own number, and frases finishes as the count of sentences needed
    // to reach 9000 bytes.
    for (; kilobytes.size() < 9000; ++frases)
        kilobytes += "Lançamento sem contrapartida Ωμέγα ∑ Ł" + std::to_string(frases) + " ";
    linha(1, "PRD", "LE-1", kilobytes);
    TF_ProcessarContabilizacaoInconsistencia w;
    // The added space lets the last sentence match a search that ends in one.
    const std::string longo = collapsed(pdfText(report::pdf(w.Relatorio(), &paginas))) + " ";
    EXPECT_GT(paginas, 1);
    int contadas = 0;
    // Counts the part common to all sentences: a total equal to frases means none was dropped or
    // printed twice.
    for (size_t p = longo.find("contrapartida Ωμέγα ∑"); p != std::string::npos;
         p = longo.find("contrapartida Ωμέγα ∑", p + 1))
        ++contadas;
    EXPECT_EQ(contadas, frases);
    // The spaces on both sides matter: without the last, a search for 1 would also match 12.
    for (int i = 0; i < frases; ++i)
        EXPECT_NE(longo.find(" Ł" + std::to_string(i) + " "), std::string::npos) << i;
}

TEST_F(InconsistenciaTest, EnterMovesAlongTheGridColumnsAndLikeTabElsewhere) {
    linha(17, "PRD", "LE-17", "Conta contábil não parametrizada");
    TF_ProcessarContabilizacaoInconsistencia w;
    w.Reabre();
    // Added for the test to try Enter in other kinds of control. They are children of w, which
    // deletes them.
    auto* edit = new QLineEdit(&w);
    auto* memo = new QPlainTextEdit(&w);
    w.layout()->addWidget(edit);
    w.layout()->addWidget(memo);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    w.DBGrid1->setFocus();
    w.DBGrid1->setCurrentCell(0, 4);
    QTest::keyClick(w.DBGrid1, Qt::Key_Return);
    EXPECT_EQ(w.DBGrid1->currentColumn(), 5);
    // The keypad's Enter has a key code of its own, apart from Return, and must act the same.
    // Column 5 is the last, so this also tests the wrap.
    QTest::keyClick(w.DBGrid1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(w.DBGrid1->currentColumn(), 0) << "from the last column to the first";
    EXPECT_TRUE(w.DBGrid1->hasFocus());

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->hasFocus()) << "Enter moves on as Tab does";

    memo->setFocus();
    QTest::keyClicks(memo, "a");
    QTest::keyClick(memo, Qt::Key_Return);
    // Typed after Return to show that the focus stayed and the text goes on in the new line.
    QTest::keyClicks(memo, "b");
    EXPECT_EQ(memo->toPlainText(), "a\nb") << "a memo takes Enter as a line break";
    EXPECT_TRUE(memo->hasFocus());

    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible()) << "Escape: Sair";
}

// --- The error dialog's accounting branch with this window ------------------------------------

TEST_F(InconsistenciaTest, RowsRecordedByTheErpAreShownThenCleared) {
    InstalaRelatorioContabil();
    // Recorded through the ERP's own function, not linha(), so the check below finds it as it
    // would in use.
    erp.exec(
        "select korav_fis__pkg_inconsistencia_contabil__adiciona_inconsistencia(NULL, 17, "
        "'PRD', 'LE-17', 'Conta contábil não parametrizada')");
    std::string erro;
    try {
        // The check raises an error because a row is recorded. Its text is kept and given to the
        // dialog later.
        db::Query q("Data_Base");
        q.setSql("BEGIN KORAV_FIS.PKG_INCONSISTENCIA_CONTABIL.verifica_inconsistencia; END;");
        q.execSql();
    } catch (const db::Error& e) {
        erro = e.what();
    }
    ASSERT_NE(erro.find("CTB_ONLINE"), std::string::npos);

    // Starting at -1 tells a window that never opened from one that opened with no rows.
    int mostradas = -1, gravadasAoMostrar = -1;
    std::string janela;
    ui::setModalHook([&](QDialog& d) {
        janela = d.objectName().toStdString();
        if (auto* w = qobject_cast<TF_ProcessarContabilizacaoInconsistencia*>(&d)) {
            mostradas = w->DBGrid1->rowCount();
            // Counted while the window is open: 1 here and 0 after Translate shows that the table
            // is cleared only after the rows were shown.
            gravadasAoMostrar = linhasGravadas();
            w->SB_Sair->click();
        } else {
            // Closes an unexpected dialog so that the test fails on its name instead of hanging.
            d.reject();
        }
    });
    F_Erro->Translate(nullptr, db::Error(erro));
    EXPECT_EQ(janela, "F_ProcessarContabilizacaoInconsistencia");
    EXPECT_EQ(mostradas, 1);
    EXPECT_EQ(gravadasAoMostrar, 1);
    EXPECT_EQ(linhasGravadas(), 0);
}

TEST_F(InconsistenciaTest, NoRowsNoWindowAndTheTableIsEmptyAfter) {
    InstalaRelatorioContabil();
    ui::setModalHook([&](QDialog& d) {
        ADD_FAILURE() << "a window opened: " << d.objectName().toStdString();
        d.reject();
    });
    // The error is written by hand with nothing recorded, so the accounting branch runs and finds
    // no rows.
    F_Erro->Translate(nullptr, db::Error("ORA-20500: CTB_ONLINE - Contabilização rejeitada"));
    EXPECT_EQ(linhasGravadas(), 0);
    // A window created to look for rows and never shown would still be listed among the top-level
    // widgets, so this finds one left behind.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TF_ProcessarContabilizacaoInconsistencia*>(w), nullptr)
            << "the window was released";
}

}  // namespace
