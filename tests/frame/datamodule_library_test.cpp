/*
 * Exercises the library's data module on its two ways to a database session: adopting one that a
 * host has already opened, and opening its own on first use. A hand-over goes through
 * AdotaConexao, which turns the session's *BDE* rows into the parameters of Database1 and sets the
 * dispatcher's language from them. Queries naming "Data_Base" then run on that connection. The
 * embedded engine covers the row handling, a PostgreSQL server covers session identity and
 * reconnecting, and AfterConnectTest covers role password and default company. Environment
 * variables and the database opener are process-wide, so tests that change them undo it at the
 * end.
 */
#include "frame/datamodule_library.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <filesystem>

#include "fixture.h"
#include "frame/funcoes.h"
#include "platform/db/query.h"
#include "platform/settings/settings.h"
#include "support/pg_erp.h"

namespace {

class DataModuleTest : public ::testing::Test {
  protected:
    // Writes straight through the embedded engine, where the table has the flat name
    // korav__korav_session, so a row can exist before the module has any connection. A null value
    // becomes SQL NULL. Texts are spliced in as they are and must not contain a single quote.
    void sessionRow(const std::string& name, const char* value, int order) {
        erp.exec("insert into korav__korav_session (name, c_value, n_value) values ('" + name +
                 "', " + (value ? "'" + std::string(value) + "'" : "NULL") + ", " +
                 std::to_string(order) + ")");
    }
    // Counts through the library's own connection name and the dotted table name, so it needs a
    // preceding AdotaConexao.
    int remainingRows() {
        db::Query q("Data_Base");
        q.setSql("select count(*) n from korav.korav_session");
        q.open();
        return q.fieldByName("n").asInteger();
    }
    // Declared before dm because members are destroyed in reverse order: the module that borrows
    // erp.handle goes away before the engine that owns it.
    ErpFixture erp;
    TDataModule_Library dm;
};

TEST_F(DataModuleTest, SessionRowsBecomeTheParameterListInOrderAndAreDeleted) {
    // Inserted out of order on purpose: the third argument, not the insertion, decides the
    // position, so 2, 1, 3 comes out as SERVER NAME, LANGUAGE, USER NAME. The NULL value still
    // yields an entry, "USER NAME=". Of the five rows, three are taken; the prefix in mid-name and
    // the lower-case one account for the two that remain.
    sessionRow("*BDE*LANGUAGE", "3", 2);
    sessionRow("*BDE*SERVER NAME", "PROD", 1);
    sessionRow("*BDE*USER NAME", nullptr, 3);
    sessionRow("X*BDE*Y", "fica", 4);
    sessionRow("*bde*lower", "fica", 5);
    dm.AdotaConexao(erp.handle);
    EXPECT_EQ(dm.Database1.params().text(), "SERVER NAME=PROD\r\nLANGUAGE=3\r\nUSER NAME=\r\n");
    EXPECT_EQ(dm.siLangDispatcher_Main.activeLanguage(), 3);
    EXPECT_EQ(remainingRows(), 2) << "only rows beginning with *BDE* are handed over";

    dm.AdotaConexao(erp.handle);  // handed over once: a second hand-over finds nothing
    // The second hand-over replaces the list instead of adding to it, and without a LANGUAGE entry
    // the language drops from 3 back to 1.
    EXPECT_TRUE(dm.Database1.params().empty());
    EXPECT_EQ(dm.siLangDispatcher_Main.activeLanguage(), 1);
}

TEST_F(DataModuleTest, LanguageParameter) {
    struct Case {
        const char* value;
        int language;
    } cases[] = {{"2", 2}, {"abc", 1}, {"", 1}, {"3", 3}, {nullptr, 1}};
    // Each hand-over deletes its row, so every case starts from an empty table. Text that is no
    // number gives language 1. The null case inserts nothing and comes right after "3", which
    // proves that an absent parameter resets the language rather than keeping the previous one.
    for (const auto& c : cases) {
        if (c.value) sessionRow("*BDE*LANGUAGE", c.value, 1);
        dm.AdotaConexao(erp.handle);
        EXPECT_EQ(dm.siLangDispatcher_Main.activeLanguage(), c.language)
            << (c.value ? c.value : "absent");
    }
}

TEST_F(DataModuleTest, FailingSessionQueryKeepsTheOldParametersAttached) {
    // With the table gone, reading the rows throws after the session has been attached. The
    // earlier parameters must survive that, and the connection must stay usable, which the
    // DataServidor call confirms.
    dm.Database1.params().setText("SERVER NAME=OLD\r\n");
    erp.exec("drop table korav__korav_session");
    EXPECT_THROW(dm.AdotaConexao(erp.handle), db::Error);
    EXPECT_EQ(dm.Database1.params().value("SERVER NAME"), "OLD");
    EXPECT_TRUE(dm.Database1.connected());
    EXPECT_NO_THROW(DataServidor());
}

// The host's server session handed over: the plug-in works on that very session (its session
// rows, its NLS settings), and rows of another session stay that session's.
TEST(DataModuleServer, AdoptsTheHostsServerSessionAndItsRowsOnly) {
    if (!support::PgErp::server()) GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
    db::Database host("KORAV_HOST");
    support::PgErp::connect(host);
    db::Database outro("OUTRA_ESTACAO");
    support::PgErp::connect(outro);
    auto row = [](db::Database& on, const std::string& name, const std::string& value, int n) {
        on.execute("insert into korav.korav_session (name, c_value, n_value) values (:n, :v, :o)",
                   {{"N", db::DataType::String, db::Value(name)},
                    {"V", db::DataType::String, db::Value(value)},
                    {"O", db::DataType::Integer, db::Value(n)}});
    };
    // Two sessions hold a LANGUAGE row with different values, 2 and 3, so the language the module
    // ends up with tells whose rows it read.
    row(host, "*BDE*SERVER NAME", "PLANTA", 1);
    row(host, "*BDE*LANGUAGE", "2", 2);
    row(outro, "*BDE*LANGUAGE", "3", 1);

    TDataModule_Library dm;
    db::ServerHandle handle = host.serverHandle();
    dm.AdotaConexao(&handle);
    EXPECT_EQ(dm.Database1.params().text(), "SERVER NAME=PLANTA\r\nLANGUAGE=2\r\n");
    EXPECT_EQ(dm.siLangDispatcher_Main.activeLanguage(), 2);
    EXPECT_EQ(dm.Database1.server(), host.server()) << "the host's own session";
    // The host's session carries the ERP's NLS settings.
    db::Query q("Data_Base");
    // No format is given to to_char, so the text depends on the session's date setting. Getting
    // 15/12/2026 back shows that the setting came with the adopted session.
    q.setSql("select to_char(to_date('15/12/2026', 'DD/MM/YYYY')) d from dual");
    q.open();
    EXPECT_EQ(q.fieldByName("d").asString(), "15/12/2026");

    // Read over the other session's own connection: its row must have been neither taken nor
    // deleted by the hand-over.
    const db::ResultSet resto =
        outro.execute("select c_value from korav.korav_session where name like '*BDE*%'", {});
    ASSERT_EQ(resto.rows.size(), 1u);
    EXPECT_EQ(resto.rows[0][0].toString(), "3");
    dm.Database1.close();
    EXPECT_TRUE(host.connected()) << "letting go leaves the host's session open";
}

// A lost server connection fails its statement; the next one connects by itself to the same
// server, as the library does when it connects on its own: the role, the ERP's NLS settings and
// the company of the hand-over's parameters.
TEST(DataModuleServer, ALostSessionIsReplacedByOneOfItsOwn) {
    if (!support::PgErp::server()) GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
    ::setenv("KORAV_DATABASE_ROLE_PASSWORD", "SENHADEMO1", 1);
    settings::reload();
    db::Database host("KORAV_HOST");
    support::PgErp::connect(host);
    // Handed over like any other row, this becomes the DEFAULT COMPANY parameter that the later
    // reconnect needs to select company 1.
    host.execute(
        "insert into korav.korav_session (name, c_value, n_value) values "
        "('*BDE*DEFAULT COMPANY', '1', 1)",
        {});
    TDataModule_Library dm;
    db::ServerHandle handle = host.serverHandle();
    dm.AdotaConexao(&handle);

    // The server is running again before the next statement, so the first failure comes from the
    // dead session and not from an unreachable server.
    support::PgErp::server()->stop("immediate");
    support::PgErp::server()->start();
    db::Query q("Data_Base");
    q.setSql(
        "select korav.pkg_korav.get_empresa empresa, to_char(to_date('15/12/2026', "
        "'DD/MM/YYYY')) dia from dual");
    // The same query object is opened twice: the first call meets the broken session and throws,
    // the second runs on a new one. Company and date format are both session state, so their
    // values show that the new session was set up again.
    EXPECT_THROW(q.open(), db::Error);
    ASSERT_NO_THROW(q.open());
    EXPECT_EQ(q.fieldByName("empresa").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("dia").asString(), "15/12/2026");
    EXPECT_NE(dm.Database1.server(), host.server()) << "a session of its own";
    dm.Database1.close();
    ::unsetenv("KORAV_DATABASE_ROLE_PASSWORD");
    settings::reload();
}

// Lets the module connect without a host: the opener treats SERVER NAME as the path of a database
// file, created with role password SENHA29 and an extra company 7. The process number in the file
// name keeps parallel runs apart.
class AfterConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file = (std::filesystem::temp_directory_path() /
                ("korav_ac_" + std::to_string(::getpid()) + ".db"))
                   .string();
        std::filesystem::remove(file);
        erp::createDatabase(file, "SENHA29");
        sqlite3* h = erp::openDatabase(file);
        sqlite3_exec(
            h,
            "insert into korav_fis__empresa (codigo_empresa, razao_social) values (7, 'Filial 7')",
            nullptr, nullptr, nullptr);
        erp::closeDatabase(h);
        db::Database::setOpener([](const std::string& path) { return erp::openDatabase(path); });
        setenv("KORAV_DATABASE_ROLE_PASSWORD", "SENHA29", 1);
        settings::reload();
    }
    // The connection closes before the opener is withdrawn and the file removed. SQLite may leave
    // -wal and -shm files beside the database, so these go too.
    void TearDown() override {
        dm.Database1.close();
        db::Database::setOpener(nullptr);
        unsetenv("KORAV_DATABASE_ROLE_PASSWORD");
        std::filesystem::remove(file);
        std::filesystem::remove(file + "-wal");
        std::filesystem::remove(file + "-shm");
    }
    std::string file;
    TDataModule_Library dm;
};

TEST_F(AfterConnectTest, ConnectingByItselfEnablesTheRoleAndSelectsTheDefaultCompany) {
    dm.Database1.params().setText("SERVER NAME=" + file + "\r\nDEFAULT COMPANY=7\r\n");
    EXPECT_EQ(EmpresaAtual().toInt(), 7);
    // Closing makes the next EmpresaAtual connect again, this time with the changed parameters; on
    // the open connection company 7 would still be selected.
    dm.Database1.close();
    dm.Database1.params().setText("SERVER NAME=" + file + "\r\n");
    EXPECT_EQ(EmpresaAtual().toInt(), 1) << "no DEFAULT COMPANY selects company 1";
}

TEST_F(AfterConnectTest, WrongRolePasswordFailsWithoutShowingIt) {
    dm.Database1.params().setText("SERVER NAME=" + file + "\r\n");
    // Besides a plain mismatch, the list has values with quotes, a blank, a non-ASCII letter, and
    // the right password wrapped in double quotes. All must be refused, and the message must not
    // contain the value tried.
    for (const char* wrong :
         {"OUTRASENHA77", "x' or '1'='1", "SENHA 29", "SENHA\"29", "SENHAÇ29", "\"SENHA29\""}) {
        setenv("KORAV_DATABASE_ROLE_PASSWORD", wrong, 1);
        try {
            DataServidor();
            ADD_FAILURE() << "connected with a wrong role password";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
        }
        // A refused role must not leave a half-prepared connection open; otherwise the next round
        // would reuse it instead of trying its own password.
        EXPECT_FALSE(dm.Database1.connected());
    }
}

// The demo makes role passwords of letters and digits; Oracle takes one that starts with a digit
// only when it is quoted.
TEST_F(AfterConnectTest, RolePasswordStartingWithADigitEnablesTheRole) {
    // The fixture's database was created with another password, so this case needs its own file,
    // which TearDown does not know and the test removes itself.
    const std::string outro = file + ".digito";
    std::filesystem::remove(outro);
    erp::createDatabase(outro, "4K9DEMO3X");
    setenv("KORAV_DATABASE_ROLE_PASSWORD", "4K9DEMO3X", 1);
    dm.Database1.params().setText("SERVER NAME=" + outro + "\r\n");
    EXPECT_NO_THROW(DataServidor());
    EXPECT_TRUE(dm.Database1.connected());
    dm.Database1.close();
    for (const char* sufixo : {"", "-wal", "-shm"}) std::filesystem::remove(outro + sufixo);
}

TEST(DataModuleCreate, LoadsTheToolkitTranslationsBesideTheExecutable) {
    const std::string path =
        QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath().toStdString() +
        "/traducaodevexpress.ini";
    {
        // The inner block closes the file, and so flushes it, before the module's constructor
        // reads it.
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Portuguese]\nok=OK\n[Spanish]\nok=Aceptar\ncancel=Cancelar\n");
    }
    {
        TDataModule_Library dm;
        EXPECT_TRUE(dm.cxLocalizer.active());
        // Index 1 picks the second section, hence the Spanish text. When the file is rewritten
        // with one section, the same index falls back to 0 and "Certo" is returned.
        EXPECT_EQ(dm.cxLocalizer.text("ok", "OK"), "Aceptar");
    }
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Portuguese]\nok=Certo\n");
    }
    {
        TDataModule_Library dm;
        EXPECT_EQ(dm.cxLocalizer.languageIndex(), 0) << "index 1 clamps to the last language";
        EXPECT_EQ(dm.cxLocalizer.text("ok", "OK"), "Certo");
    }
    QFile::remove(QString::fromStdString(path));
    TDataModule_Library semArquivo;
    EXPECT_FALSE(semArquivo.cxLocalizer.active());
}

}  // namespace
