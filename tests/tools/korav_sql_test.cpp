// korav-sql on a server database: chosen by --odbc or by the settings' database/odbc, the
// password from the environment, never echoed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/pg_suite.h"

namespace {

// A code of -1 means that the shell could not be started or did not exit normally.
struct Output {
    int code;
    std::string out;  // stdout and stderr
};

// Runs korav-sql with the environment given as "NAME=value" words; the statement is single-quoted.
Output koravSql(const std::string& env, const std::string& args) {
    // KORAV_SQL must be a macro for a string literal, since it is joined to its neighbours at
    // compile time. The shell parses env and args as they come, so callers quote their values.
    // Merging stderr into stdout lets the password checks see error messages too.
    std::string cmd = "env KORAV_SETTINGS=/dev/null " + env + " " KORAV_SQL " " + args + " 2>&1";
    Output r{-1, ""};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    // The loop above has read to the end of the output, so the child cannot block on a full pipe
    // here. pclose gives a wait status, from which the exit code must be extracted.
    int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'. The server's
// password needs this for its semicolon.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class KoravSqlOnServer : public support::PgSuite {
  protected:
    std::string password() const { return "KORAV_DATABASE_PASSWORD=" + quoted(server->password()); }
};

TEST_F(KoravSqlOnServer, RunsStatementsThroughTheConnectionOfTheSettingsOrTheCommandLine) {
    const std::string conn = quoted(server->connectionString());
    Output create = koravSql(
        password(), "--odbc " + conn + " 'create table lote (id numeric(10), nome varchar(20))'");
    EXPECT_EQ(create.code, 0) << create.out;
    // Double quotes surround this statement because it holds single quotes of its own.
    Output insert =
        koravSql(password(), "--odbc " + conn + " \"insert into lote values (7, 'LOTE 7');\"");
    EXPECT_EQ(insert.code, 0) << insert.out;
    EXPECT_EQ(insert.out, "1\n");
    // No --db nor --odbc: database/odbc of the settings (here from the environment) is used.
    Output select =
        koravSql(password() + " KORAV_DATABASE_ODBC=" + conn, "'select id, nome from lote'");
    EXPECT_EQ(select.code, 0) << select.out;
    EXPECT_EQ(select.out, "ID\tNOME\n7\tLOTE 7\n");
}

TEST_F(KoravSqlOnServer, AFailedLoginTellsWhyWithoutThePassword) {
    // The wrong password contains the right one, so echoing it would fail both of the last two
    // checks.
    const std::string wrong = "nao-" + server->password();
    Output r = koravSql("KORAV_DATABASE_PASSWORD=" + quoted(wrong),
                        "--odbc " + quoted(server->connectionString()) + " 'select 1 from dual'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("password authentication failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(wrong), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(server->password()), std::string::npos) << r.out;
}

// The plant generator, on a file and on the server: the demo with its packing lines more.
TEST(KoravSqlPlanta, MakesThePlantOnAFileAndRefusesBadFigures) {
    char pasta[] = "/tmp/korav-sql-planta-XXXXXX";
    ASSERT_NE(::mkdtemp(pasta), nullptr);
    const std::string arquivo = std::string(pasta) + "/planta.db";
    // The empty figure reaches the program as an argument only because quoted turns it into a pair
    // of quotes. Bad figures exit with 2, while the failures of a login and of a repeated plant
    // exit with 1.
    for (const char* errado : {"0", "100", "dez", ""}) {
        Output r = koravSql("", "--db " + arquivo + " --init-plant " + quoted(errado));
        EXPECT_EQ(r.code, 2) << errado << r.out;
    }
    Output r = koravSql("", "--db " + arquivo + " --init-plant 2");
    EXPECT_EQ(r.code, 0) << r.out;
    Output linhas = koravSql("", "--db " + arquivo +
                                     " 'select id_linha_producao, count(*) from "
                                     "korav_pcp.pre_etiqueta where id_linha_producao > 100 group "
                                     "by id_linha_producao order by 1'");
    EXPECT_EQ(linhas.out, "ID_LINHA_PRODUCAO\tCOUNT(*)\n101\t5000\n102\t5000\n");
    // The file already holds a plant, so making it again must fail.
    EXPECT_EQ(koravSql("", "--db " + arquivo + " --init-plant 2").code, 1);
    std::system(("rm -rf " + std::string(pasta)).c_str());
}

TEST_F(KoravSqlOnServer, MakesThePlantOnTheServer) {
    std::string conn = server->connectionString();
    // The plant gets a database of its own, apart from the one in which the suite's other tests
    // work.
    Output base = koravSql(password(), "--odbc " + quoted(server->connectionString()) +
                                              " 'create database planta'");
    ASSERT_EQ(base.code, 0) << base.out;
    // 17 is the length of "Database=postgres", so only the database changes and the user name
    // postgres stays.
    conn.replace(conn.find("Database=postgres"), 17, "Database=planta");
    const std::string planta = quoted(std::string(conn));
    Output r = koravSql(password() + " KORAV_DATABASE_ROLE_PASSWORD=SENHA1",
                        "--odbc " + planta + " --init-plant 3");
    ASSERT_EQ(r.code, 0) << r.out;
    Output linhas = koravSql(password(), "--odbc " + planta +
                                             " 'select count(distinct id_linha_producao), "
                                             "count(*) from korav_pcp.pre_etiqueta where "
                                             "id_linha_producao > 100'");
    // Three lines of 5000 labels give 15000.
    EXPECT_EQ(linhas.out, "COUNT(DISTINCTID_LINHA_PRODUCAO)\tCOUNT(*)\n3\t15000\n");
}

}  // namespace
