/*
 * Drives the error dialog F_Erro through its Translate method against an embedded ERP database. An
 * ordinary error is sent to the ERP's translation routine and shown, with the technical text as
 * the fallback. An error containing CTB_ONLINE takes another path: the inconsistencies are
 * recorded, the installed report callback is run and the session's accounting state is reset,
 * without the dialog unless a step fails. Modal hooks stand in for the operator, so each Translate
 * call returns once its hook has closed the dialog.
 */
#include "frame/erro.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fixture.h"
#include "platform/db/database.h"
#include "platform/db/value.h"
#include "platform/ui/messagebox.h"

namespace {

// The embedded ERP with its own translation routine, adopted by the library's "Data_Base".
class ErroTest : public ::testing::Test {
  protected:
    // The connection is adopted under the name "Data_Base" before the dialog exists, so Translate
    // finds the ERP by that name.
    void SetUp() override {
        database = std::make_unique<db::Database>("Data_Base");
        database->adopt(erp.handle);
        CriaF_Erro();
    }
    // The hook and the report callback are process-wide and may capture the test object, so both
    // are cleared before it goes away. The connection is released while erp, the owner of the
    // handle, is still alive.
    void TearDown() override {
        LiberaF_Erro();
        ui::setModalHook({});
        TF_Erro::InstalaRelatorioContabil({});
        database.reset();
    }
    // What the ERP answers for a technical message, asked straight from the engine.
    std::string translation(const std::string& technical) {
        // Goes round db::Database so that the expected sentence does not depend on the code under
        // test. SQLITE_TRANSIENT makes SQLite take its own copy of the text; a NULL answer comes
        // back as an empty string.
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(erp.handle, "select korav__pkg_erro__mensagem_erro(?1)", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, technical.c_str(), -1, SQLITE_TRANSIENT);
        std::string text;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return text;
    }
    // Shows the error; the operator reads the memo and closes the dialog with Enter.
    std::string shown(const std::string& technical) {
        std::string memo;
        // The memo has to be read inside the hook, while the dialog is up. Enter is sent to the
        // memo, which has the focus in practice, to prove that the key closes the dialog from
        // there. Should it fail, the button is clicked so that the remaining checks still run on a
        // closed dialog.
        ui::setModalHook([&](QDialog& dialog) {
            EXPECT_EQ(&dialog, F_Erro);
            memo = F_Erro->Memo1->toPlainText().toStdString();
            F_Erro->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(F_Erro));
            QTest::keyClick(F_Erro->Memo1, Qt::Key_Return);
            if (F_Erro->isVisible()) {
                ADD_FAILURE() << "Enter did not close the dialog";
                F_Erro->SpeedButton1->click();
            }
        });
        F_Erro->Translate(nullptr, db::Error(technical));
        EXPECT_FALSE(F_Erro->isVisible());
        return memo;
    }
    ErpFixture erp;
    std::unique_ptr<db::Database> database;
};

TEST_F(ErroTest, ShowsTheDatabaseTranslationAndCopiesBothTexts) {
    const std::string technical = "ORA-00001: unique constraint (KORAV_PCP.PK_CAIXA) violated";
    // The expected sentence is taken from the ERP itself, and the following assertion makes sure
    // it differs from the input; otherwise the fallback would pass as a translation.
    const std::string translated = translation(technical);
    ASSERT_NE(translated, technical) << "the ERP should have a sentence for ORA-00001";
    EXPECT_EQ(shown(technical), translated);
    EXPECT_EQ(F_Erro->sMensagemTecnica, technical);
    EXPECT_EQ(F_Erro->result(), int(ui::Result::Ok)) << "Enter closes with OK";

    // The copy command works after the dialog has closed because both texts are kept with it.
    F_Erro->Copiarinformaestcnicas1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "****** Mensagem Exibida ******\r\n" + translated +
                  "\r\n"
                  "\r\n"
                  "****** Mensagem Técnica ******\r\n" +
                  technical + "\r\n");
}

TEST_F(ErroTest, WithoutTranslationTheTechnicalMessageIsShownLineByLine) {
    const std::string technical = "ORA-12541: TNS:no listener\r\nsegunda linha\n";
    // Registering a function with null callbacks removes it in SQLite, so the translation query
    // fails and the technical message has to serve.
    sqlite3_create_function(erp.handle, "korav__pkg_erro__mensagem_erro", 1, SQLITE_UTF8, nullptr,
                            nullptr, nullptr, nullptr);  // the routine is missing
    // The memo loses the final line break and shows the CRLF as a plain newline. On the clipboard
    // the displayed text gets CRLF line ends again, while the technical message is copied
    // unchanged, so its own last newline is followed by the CRLF of the layout.
    EXPECT_EQ(shown(technical), "ORA-12541: TNS:no listener\nsegunda linha");
    F_Erro->Copiarinformaestcnicas1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "****** Mensagem Exibida ******\r\n"
              "ORA-12541: TNS:no listener\r\n"
              "segunda linha\r\n"
              "\r\n"
              "****** Mensagem Técnica ******\r\n" +
                  technical + "\r\n");

    database->close();  // no connection at all
    EXPECT_EQ(shown("ORA-03113: end-of-file"), "ORA-03113: end-of-file");
}

TEST_F(ErroTest, AnErrorWhileTheDialogIsUpReplacesItsText) {
    const std::string second = "ORA-02291: integrity constraint (KORAV_PCP.FK_LOTE) violated";
    int loops = 0;
    // Calls Translate again from within the running dialog. The nested call must change the text
    // in place and return without a second modal loop: loops stays at 1, and the stored technical
    // message is the second one.
    ui::setModalHook([&](QDialog&) {
        ++loops;
        F_Erro->Translate(nullptr, db::Error(second));
        EXPECT_EQ(F_Erro->Memo1->toPlainText().toStdString(), translation(second));
        F_Erro->SpeedButton1->click();
    });
    F_Erro->Translate(nullptr, db::Error("ORA-00001: unique constraint"));
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(F_Erro->sMensagemTecnica, second);
}

// --- Errors of the on-line accounting ---------------------------------------------------------

class ContabilTest : public ErroTest {
  protected:
    // The on-line accounting notes an inconsistency in the session, as a posting would.
    void anota(const std::string& documento, const std::string& descricao) {
        // Documento and descricao are spliced into the statement, so they must not contain a
        // single quote.
        erp.exec(
            "select korav_fis__pkg_inconsistencia_contabil__adiciona_inconsistencia(NULL, 17, "
            "'PRD', '" +
            documento + "', '" + descricao + "')");
    }
    // The error the ERP raises for the session's pending inconsistencies.
    std::string erroContabil() {
        // Serves two purposes: it yields the real error text for Translate, and afterwards an
        // empty result shows that the session has nothing pending.
        try {
            erp.exec("select korav_fis__pkg_inconsistencia_contabil__verifica_inconsistencia()");
        } catch (const db::Error& e) {
            return e.what();
        }
        return "";
    }
    int linhasGravadas() {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(erp.handle,
                           "select count(*) from korav_fis__inconsistencia_contabilizacao", -1, &st,
                           nullptr);
        // A failed count gives -1, which keeps it apart from an empty table.
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
    // The report window's part, as installed by the reports: what it found recorded.
    std::vector<int> vistas;
    // The row count is noted before depois runs, so vistas has its entry even when depois throws.
    // One entry is added per call, which also shows how often the report was opened.
    void instalaRelatorio(std::function<void()> depois = {}) {
        TF_Erro::InstalaRelatorioContabil([this, depois] {
            vistas.push_back(linhasGravadas());
            if (depois) depois();
        });
    }
    void semDialogo() {
        ui::setModalHook([](QDialog&) { ADD_FAILURE() << "the error dialog opened"; });
    }
};

TEST_F(ContabilTest, RecordedShownThenClearedAndNeverTheErrorDialog) {
    anota("LE-17", "Conta contábil não parametrizada");
    anota("LE-18", "Centro de custo inexistente");
    const std::string technical = erroContabil();
    ASSERT_NE(technical.find("CTB_ONLINE"), std::string::npos) << technical;

    instalaRelatorio();
    semDialogo();
    // The marker sits on the second line here, behind another ORA message, so it must be
    // recognised anywhere in the text and not just at its start.
    F_Erro->Translate(nullptr, db::Error("ORA-06512: at line 1\n" + technical));
    EXPECT_EQ(vistas, std::vector<int>{2}) << "the report saw both rows recorded";
    EXPECT_EQ(linhasGravadas(), 0) << "the reset block emptied the table";
    EXPECT_EQ(erroContabil(), "") << "and the session's accounting state is clean";
    // An empty technical message confirms that the error did not pass through the dialog's
    // ordinary path.
    EXPECT_TRUE(F_Erro->sMensagemTecnica.empty());
}

TEST_F(ContabilTest, WithNothingPendingTheReportFindsNoRowsAndTheResetStillRuns) {
    erp.exec(
        "insert into korav_fis__inconsistencia_contabilizacao (codigo_empresa, documento) "
        "values (1, 'LE-ANTIGO')");  // left over by an earlier session
    instalaRelatorio();
    semDialogo();
    // The text alone triggers the accounting path, although this session noted nothing. The
    // recording therefore adds no row, the report sees the one old row, and the reset removes it
    // as well.
    F_Erro->Translate(nullptr, db::Error("ORA-20500: CTB_ONLINE - rejeitada"));
    EXPECT_EQ(vistas, std::vector<int>{1});
    EXPECT_EQ(linhasGravadas(), 0);

    // Without the report installed the inconsistencies are still recorded and cleared unseen.
    TF_Erro::InstalaRelatorioContabil({});
    anota("LE-19", "Histórico padrão ausente");
    // The argument is evaluated first: erroContabil raises and catches the pending error, then
    // Translate handles it with no report to call.
    F_Erro->Translate(nullptr, db::Error(erroContabil()));
    EXPECT_EQ(linhasGravadas(), 0);
    EXPECT_EQ(erroContabil(), "");
}

TEST_F(ContabilTest, AWindowThatFailsToShowStillGetsTheResetAndTheFailureIsShown) {
    anota("LE-20", "Conta contábil não parametrizada");
    // The exception is thrown after the count, so vistas holds 1 although the window failed. The
    // reset must still empty the table, and the window's own failure then replaces the accounting
    // error as the message shown.
    instalaRelatorio([] { throw std::runtime_error("the report window cannot be created"); });
    std::string memo;
    ui::setModalHook([&](QDialog& d) {
        memo = F_Erro->Memo1->toPlainText().toStdString();
        d.reject();
    });
    F_Erro->Translate(nullptr, db::Error(erroContabil()));
    EXPECT_EQ(vistas, std::vector<int>{1});
    EXPECT_EQ(linhasGravadas(), 0);
    EXPECT_EQ(erroContabil(), "");
    EXPECT_EQ(F_Erro->sMensagemTecnica, "the report window cannot be created");
    EXPECT_FALSE(memo.empty());
}

TEST_F(ContabilTest, ARecordingThatFailsSkipsTheWindowButNotTheReset) {
    anota("LE-21", "Conta contábil não parametrizada");
    // SQLite identifies a function by name and argument count, so the 0 has to match for the
    // recording routine to be removed. Recording then fails, the report is skipped because there
    // is nothing new to show, and the dialog names the routine that failed. The reset uses a
    // different routine and still runs.
    sqlite3_create_function(erp.handle,
                            "korav_fis__pkg_inconsistencia_contabil__grava_inconsistencia", 0,
                            SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);  // the ERP lacks it
    instalaRelatorio();
    ui::setModalHook([](QDialog& d) { d.reject(); });
    F_Erro->Translate(nullptr, db::Error(erroContabil()));
    EXPECT_TRUE(vistas.empty());
    EXPECT_EQ(erroContabil(), "") << "zera_inconsistencia ran";
    EXPECT_NE(F_Erro->sMensagemTecnica.find("grava_inconsistencia"), std::string::npos)
        << F_Erro->sMensagemTecnica;
}

TEST(ErroLifecycleTest, CreatedOnceAndClearedBeforeFreed) {
    CriaF_Erro();
    TF_Erro* first = F_Erro;
    ASSERT_NE(first, nullptr);
    // Creating again must keep the existing dialog, since a second object would leave earlier
    // pointers to F_Erro out of step with the global.
    CriaF_Erro();
    EXPECT_EQ(F_Erro, first);
    EXPECT_EQ(first->windowTitle(), "Mensagem");
    EXPECT_EQ(first->size(), QSize(479, 208));
    EXPECT_TRUE(first->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(first->Memo1->isReadOnly());
    EXPECT_EQ(first->SpeedButton1->text(), "&OK");
    LiberaF_Erro();
    EXPECT_EQ(F_Erro, nullptr);
}

}  // namespace
