/*
 * Calls the library's exported functions the way a host program does, with a fake window in place
 * of the station's. IniciaBiblioteca creates the error dialog and the data module, DBSync attaches
 * the host's connection, Ex_F_ProducaoAutomatizada opens the window, and LibExit takes everything
 * down again. Most tests run inside a QApplication owned by the host; the last one has none, so
 * the library must make and end its own. Message boxes and modal dialogs are answered by hooks
 * that record them.
 */
#include "frame/exports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "frame/datamodule_library.h"
#include "frame/erro.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"

namespace {

// QApplication keeps references to argc and argv, so they live at namespace scope and outlast each
// application built from them.
int g_argc = 1;
char g_arg0[] = "exports_test";
char* g_argv[] = {g_arg0, nullptr};

const std::string kAvisoRelogio = "Data/hora do servidor é muito diferente do computador local.";

// Stands in for the station window: the frame only creates, shows and frees it.
class JanelaFalsa : public QDialog {
  public:
    // The object name is how the modal hook and janelaAberta recognise this window. Constructor
    // and destructor each count, so equal counters mean that no window is left over.
    JanelaFalsa() {
        setObjectName("F_ProducaoAutomatizada");
        ++criadas;
    }
    ~JanelaFalsa() override { ++liberadas; }
    static inline int criadas = 0;
    static inline int liberadas = 0;
};

// The host's side: its own application and its open ERP connection, the library loaded on it.
class ExportsTest : public ::testing::Test {
  protected:
    // Order matters: the platform is chosen before QApplication starts, and the application exists
    // before IniciaBiblioteca, which would otherwise create its own. The counters restart because
    // they are static and shared by all tests.
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        host = std::make_unique<QApplication>(g_argc, g_argv);
        JanelaFalsa::criadas = JanelaFalsa::liberadas = 0;
        RegistraJanelaEstacao([] { return new JanelaFalsa(); });
        IniciaBiblioteca();
        ui::setAnswerer([this](const ui::Box& box) {
            caixas.push_back(box);
            return ui::Result::Ok;
        });
        // Rejecting at once lets a modal call return without an operator, leaving the dialog's
        // name as evidence that it was shown.
        ui::setModalHook([this](QDialog& dialog) {
            modais.push_back(dialog.objectName().toStdString());
            dialog.reject();
        });
    }
    // LibExit is skipped when the test has already called it and both globals are null. The hooks
    // capture this test object and must be cleared, and the application goes last, after the
    // widgets that depend on it.
    void TearDown() override {
        if (F_Erro || DataModule_Library) LibExit();
        ui::setAnswerer({});
        ui::setModalHook({});
        ui::clearShownBoxes();
        RegistraJanelaEstacao({});
        host.reset();
    }
    void linhaSessao(const std::string& nome, const std::string& valor, int ordem) {
        erp.exec("insert into korav__korav_session (name, c_value, n_value) values ('" + nome +
                 "', '" + valor + "', " + std::to_string(ordem) + ")");
    }
    int linhasSessao() {
        // Runs on the library's connection, so DBSync must have been called before.
        db::Query q("Data_Base");
        q.setSql("select count(*) n from korav.korav_session");
        q.open();
        return q.fieldByName("n").asInteger();
    }
    static QDialog* janelaAberta() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "F_ProducaoAutomatizada" && w->isVisible())
                return qobject_cast<QDialog*>(w);
        return nullptr;
    }

    ErpFixture erp;
    std::unique_ptr<QApplication> host;
    std::vector<ui::Box> caixas;
    std::vector<std::string> modais;
};

TEST_F(ExportsTest, DBSyncAdoptsTheHostConnectionReadsTheSessionRowsAndInstallsTheErrorDialog) {
    ASSERT_NE(F_Erro, nullptr) << "created at load";
    ASSERT_NE(DataModule_Library, nullptr) << "created at load";
    EXPECT_FALSE(BibliotecaCriouAplicacao()) << "the host's application serves the library";
    linhaSessao("*BDE*LANGUAGE", "2", 2);
    linhaSessao("*BDE*SERVER NAME", "/erp/producao.db", 1);

    DBSync(nullptr, erp.handle, nullptr);

    EXPECT_EQ(DataModule_Library->Database1.handle(), erp.handle);
    EXPECT_EQ(DataModule_Library->Database1.params().text(),
              "SERVER NAME=/erp/producao.db\r\nLANGUAGE=2\r\n");
    EXPECT_EQ(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 2);
    EXPECT_EQ(linhasSessao(), 0) << "the parameters are handed over once";

    // The guard hands an escaping exception to whatever handler is installed. Seeing F_Erro open
    // proves that the library put its dialog there.
    ui::guard(nullptr, [] { throw db::Error("ORA-00001: unique constraint (X) violated"); });
    EXPECT_EQ(modais, std::vector<std::string>{"F_Erro"})
        << "an exception escaping a window event is shown by the error dialog";
}

TEST_F(ExportsTest, ModalWindowOpensOnlyWhenTheServerClockIsWithinThreeHours) {
    DBSync(nullptr, erp.handle, nullptr);
    // Offsets are fractions of a day. Three hours are 3/24 = 0.125 and still open the window; 2h59
    // is about 0.1243 and 3h01 about 0.1257, which is refused. The limit holds in both directions.
    const double hora = 1.0 / 24, minuto = hora / 60;
    const struct {
        const char* nome;
        double deslocamento;
        bool abre;
    } casos[] = {
        {"2h59 ahead", 2 * hora + 59 * minuto, true}, {"exactly 3h behind", -3 * hora, true},
        {"exactly 3h ahead", 3 * hora, true},         {"3h01 behind", -(3 * hora + minuto), false},
        {"3h01 ahead", 3 * hora + minuto, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        db::dialect::setClockOffset(erp.handle, c.deslocamento);
        caixas.clear();
        modais.clear();
        const int antes = JanelaFalsa::criadas;
        // Both clocks are read within one second (the server's clock has whole seconds).
        using namespace std::chrono;
        const auto ms =
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000;
        // At 900 ms into the second this waits 120 ms and resumes about 20 ms into the next one.
        // Without it, a second turning between the two readings could push the exact 3h cases over
        // the limit.
        if (ms > 800) std::this_thread::sleep_for(milliseconds(1020 - ms));

        Ex_F_ProducaoAutomatizada(nullptr, 1);

        // The window is created even when the clock check refuses it, so the refusal path has to
        // free it too.
        EXPECT_EQ(JanelaFalsa::criadas, antes + 1) << "every call makes a fresh window";
        EXPECT_EQ(JanelaFalsa::liberadas, JanelaFalsa::criadas) << "freed before returning";
        if (c.abre) {
            EXPECT_EQ(modais, std::vector<std::string>{"F_ProducaoAutomatizada"});
            EXPECT_TRUE(caixas.empty());
        } else {
            EXPECT_TRUE(modais.empty()) << "the window is not shown";
            ASSERT_EQ(caixas.size(), 1u);
            EXPECT_EQ(caixas[0].text, kAvisoRelogio);
            EXPECT_EQ(caixas[0].buttons, ui::Buttons::Ok);
        }
    }
}

TEST_F(ExportsTest, ModelessReturnsAtOnceAndTheWindowFreesItselfWhenClosed) {
    DBSync(nullptr, erp.handle, nullptr);
    // Half a day is far beyond the three-hour limit, so a clock check on this path would show up
    // as a warning box.
    db::dialect::setClockOffset(erp.handle, 0.5);  // the clock check is the modal window's only

    Ex_F_ProducaoAutomatizada(nullptr, 0);

    EXPECT_TRUE(modais.empty());
    EXPECT_TRUE(caixas.empty());
    QPointer<QDialog> janela = janelaAberta();
    ASSERT_TRUE(janela) << "the window stays open after the call";
    janela->close();
    // No event loop runs in the test, so the deletion that close() has queued must be delivered by
    // hand. QPointer turns null once the object is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(janela.isNull());
    EXPECT_EQ(JanelaFalsa::liberadas, 1);
}

TEST_F(ExportsTest, AnExceptionInsideAnExportReachesTheHost) {
    // Without DBSync the server's clock cannot be read.
    EXPECT_THROW(Ex_F_ProducaoAutomatizada(nullptr, 1), std::exception);
    EXPECT_EQ(JanelaFalsa::liberadas, JanelaFalsa::criadas) << "the window is freed on the way out";
    EXPECT_TRUE(modais.empty());

    // Without the table DBSync cannot read the session rows, and the database error has to reach
    // the caller instead of ending in a dialog.
    erp.exec("drop table korav__korav_session");
    EXPECT_THROW(DBSync(nullptr, erp.handle, nullptr), db::Error);
}

TEST_F(ExportsTest, LibExitClearsTheGlobalsAndLeavesTheHostApplication) {
    DBSync(nullptr, erp.handle, nullptr);

    LibExit();

    EXPECT_EQ(F_Erro, nullptr);
    EXPECT_EQ(DataModule_Library, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), host.get());
    // After LibExit the error handler must be withdrawn as well; one still pointing at the freed
    // dialog would be used here.
    ui::guard(nullptr, [] { throw std::runtime_error("depois do LibExit"); });
    EXPECT_TRUE(modais.empty()) << "no error dialog is left to show it";
    EXPECT_THROW(DBSync(nullptr, erp.handle, nullptr), std::exception);
}

// A label run still printing when the host unloads the library uses the data module to its end:
// LibExit waits for it before freeing anything.
TEST_F(ExportsTest, LibExitWaitsForTheStationsBackgroundWorkBeforeFreeing) {
    DBSync(nullptr, erp.handle, nullptr);
    // Atomic because the worker thread writes it. It starts as false and turns true only if both
    // globals still exist when the work finishes.
    std::atomic<bool> moduloVivo{false};
    std::thread trabalho([&] {
        // The delay makes LibExit start while the work is still running, so freeing without
        // waiting would leave the globals null at the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        moduloVivo = DataModule_Library != nullptr && F_Erro != nullptr;
    });
    // LibExit calls this function to wait. It refers to the local thread, so it is unregistered
    // before the test returns.
    RegistraEsperaTrabalhos([&] { trabalho.join(); });

    LibExit();
    RegistraEsperaTrabalhos({});

    EXPECT_FALSE(trabalho.joinable());
    EXPECT_TRUE(moduloVivo) << "the work ended before the data module and F_Erro were freed";
    EXPECT_EQ(DataModule_Library, nullptr);
}

TEST(ExportsWithoutHostApplication, TheLibraryMakesItsOwnAndEndsIt) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Depends on the other tests having destroyed their application, since Qt allows one per
    // process at a time.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);

    IniciaBiblioteca();
    EXPECT_TRUE(BibliotecaCriouAplicacao());
    EXPECT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_NE(F_Erro, nullptr);

    LibExit();
    // Here LibExit also ends the application, because the library created it; with a host's
    // application it leaves it running.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(F_Erro, nullptr);
    EXPECT_FALSE(BibliotecaCriouAplicacao());
}

}  // namespace
