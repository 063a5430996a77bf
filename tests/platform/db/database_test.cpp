/*
 * Exercises the database layer end to end on an in-memory SQLite engine: binding, reading rows,
 * errors, connecting, transactions between threads, and the value, date and parameter-list
 * helpers. A db::Query finds its db::Database by name, without regard to case, and connects it on
 * first use, so a test needs only the name. Statements are written in Oracle style and translated
 * on the way, which is why a table created as korav_pcp__caixa is queried as korav_pcp.caixa. The
 * number format is shared by the whole process, so a test that changes it has to put it back.
 */
#include "platform/db/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "platform/i18n/format.h"

namespace {

// Each test gets a new fixture and with it a new, empty database, because an in-memory SQLite
// database lasts only as long as its connection.
class DatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to be set before execSql() below, the first statement, which opens the connection.
        database.params().set("SERVER NAME", ":memory:");
        db::Query q("data_base");
        // The declared type date matters: a result column takes its Date type from it, and one
        // test checks this.
        q.setSql(
            "create table korav_pcp__caixa (id number primary key, nome varchar2(20), peso number, "
            "data date)");
        q.execSql();
    }
    // Builds its own Query on every call, so several threads can call it at once and share only
    // the connection. The mixed case of the names is deliberate.
    void insert(double id, const char* nome, double peso) {
        db::Query q("Data_Base");
        q.setSql(
            "insert into korav_pcp.caixa (id, nome, peso, data) values (:id, :nome, :peso, :data)");
        q.param("id").setAsFloat(id);
        q.param("NOME").setAsString(nome);
        q.param("Peso").setAsFloat(peso);
        // A date-time is a day count plus a fraction of a day: 08:30 adds 8.5 / 24, about 0.354.
        q.param("data").setAsDateTime(db::encodeDate(2026, 12, 15) + db::encodeTime(8, 30, 0));
        q.execSql();
    }
    db::Database database{"Data_Base"};
};

TEST_F(DatabaseTest, RowsComeBackClientSideWithFieldsByNameWithoutCase) {
    insert(1, "Picanha", 12.5);
    insert(2, "Alcatra", 7);
    db::Query q("DATA_BASE");
    q.setSql("select id, nome, peso, data from korav_pcp.caixa order by id");
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    // The statement says nome; an unquoted column comes back in upper case, as Oracle reports it.
    EXPECT_EQ(q.columns()[1].name, "NOME");
    EXPECT_EQ(q.fieldByName("Nome").asString(), "Picanha");
    EXPECT_DOUBLE_EQ(q.fieldByName("PESO").asFloat(), 12.5);
    EXPECT_EQ(q.fieldByName("data").dataType(), db::DataType::Date);
    EXPECT_EQ(db::formatDateTime(q.fieldByName("data").asDateTime()), "15/12/2026 08:30:00");
    q.next();
    EXPECT_FALSE(q.eof());
    EXPECT_EQ(q.fieldByName("id").asInteger(), 2);
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.fieldByName("id").asInteger(), 2) << "past the end the last row still reads";
    EXPECT_THROW(q.fieldByName("nope"), db::Error);
}

TEST_F(DatabaseTest, EmptyResultReadsNullAndEmptyTextIsNull) {
    insert(1, "", 1);
    db::Query q("Data_Base");
    q.setSql("select nome from korav_pcp.caixa where nome is null");
    q.open();
    EXPECT_EQ(q.recordCount(), 1) << "an empty string binds as NULL";
    // The same Query takes a new statement and new parameters after a finished one.
    q.setSql("select nome, peso from korav_pcp.caixa where id = :id");
    q.param("id").setAsFloat(99);
    q.open();
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.isEmpty());
    EXPECT_TRUE(q.fieldByName("peso").isNull());
    EXPECT_EQ(q.fieldByName("peso").asFloat(), 0.0);
    EXPECT_EQ(q.fieldByName("nome").asString(), "");
}

TEST_F(DatabaseTest, ErrorsCarryTheDatabaseMessage) {
    insert(1, "a", 1);
    try {
        insert(1, "b", 2);
        FAIL() << "duplicate key accepted";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos) << e.what();
    }
    db::Query q("Data_Base");
    // A missing table, like an unknown database name further down, is reported by open(), not by
    // the constructor or setSql().
    q.setSql("select x from korav_pcp.nao_existe");
    EXPECT_THROW(q.open(), db::Error);
    db::Query outro("Outra_Base");
    outro.setSql("select 1 from dual");
    EXPECT_THROW(outro.open(), db::Error);
}

TEST_F(DatabaseTest, ParameterThatCannotTakeItsTypeRaisesInsteadOfBinding) {
    db::Query q("Data_Base");
    q.setSql("insert into korav_pcp.caixa (id, peso) values (:id, :peso)");
    q.param("id").setAsFloat(5);
    q.param("peso").setDataType(db::DataType::Float);
    // setValue() accepts the text as it is; the conversion to the declared type happens in
    // execSql(), which throws before the statement runs. The Query stays usable, as the corrected
    // value shows.
    q.param("peso").setValue(db::Value("doze"));
    EXPECT_THROW(q.execSql(), db::ConversionError);
    q.param("peso").setValue(db::Value("12,5"));  // text of a number in the library's format
    q.execSql();
    EXPECT_EQ(q.rowsAffected(), 1);
    q.setSql("select peso from korav_pcp.caixa");
    q.open();
    EXPECT_DOUBLE_EQ(q.fieldByName("peso").asFloat(), 12.5);
    q.setSql("update korav_pcp.caixa set peso = :p where id = :id");
    q.param("id").setDataType(db::DataType::Integer);
    q.param("id").setValue(db::Value("x5"));
    q.param("p").setAsFloat(1);
    EXPECT_THROW(q.execSql(), db::ConversionError);
}

TEST_F(DatabaseTest, AdoptingRunsNoAfterConnectButOpeningDoes) {
    int calls = 0;
    db::Database outra("Outra");
    outra.setAfterConnect([&](db::Database&) { ++calls; });
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &h), SQLITE_OK);
    db::dialect::installBuiltins(h);  // as whoever opens the engine does
    outra.adopt(h);
    db::Query q("outra");
    q.setSql("select 1 x from dual");
    q.open();
    EXPECT_EQ(calls, 0);
    outra.close();  // lets go; the handle stays open for its owner
    // Proves that close() let go of an adopted handle without closing it; the test, as owner,
    // closes it on the next line.
    EXPECT_EQ(sqlite3_exec(h, "select 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);

    outra.params().set("SERVER NAME", ":memory:");
    q.open();  // connects by itself
    EXPECT_EQ(calls, 1);
    outra.close();
    // A handler that throws makes the connection attempt fail: the error reaches the caller of
    // open() and the database does not stay connected.
    outra.setAfterConnect([](db::Database&) { throw db::Error("ORA-01979: senha"); });
    EXPECT_THROW(q.open(), db::Error);
    EXPECT_FALSE(outra.connected());
}

TEST_F(DatabaseTest, ThreadsShareTheConnectionWithoutCorruptionOrDeadlock) {
    constexpr int kThreads = 4, kRows = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // t is captured by value since the loop goes on changing it. The ids t * kRows + i do not
    // overlap: thread 2, row 5 inserts 405.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // An exception leaving a thread function would end the process, so it is counted here
            // and judged after the joins.
            try {
                for (int i = 0; i < kRows; ++i) {
                    insert(t * kRows + i, "x", i);
                    db::Query q("Data_Base");
                    q.setSql("select count(*) n from korav_pcp.caixa where id = :id");
                    q.param("id").setAsFloat(t * kRows + i);
                    q.open();
                    if (q.fieldByName("n").asInteger() != 1) ++failures;
                }
            } catch (...) {
                ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    db::Query q("Data_Base");
    q.setSql("select count(*) n from korav_pcp.caixa");
    q.open();
    EXPECT_EQ(q.fieldByName("n").asInteger(), kThreads * kRows);
}

TEST_F(DatabaseTest, CommitBlockKeepsOtherThreadsOutUntilItEnds) {
    database.startTransaction();
    // The thread that opened the block can go on working inside it; only others have to wait.
    insert(1, "a", 1);
    std::atomic<bool> done{false};
    std::thread other([&] {
        insert(2, "b", 2);
        done = true;
    });
    // Gives the other thread time to reach its insert. If it is slow to start, done is still
    // false, so a busy machine cannot make this check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done) << "another thread's statement ran inside the commit block";
    // Has to come before join(): the other thread can finish only once the block has ended. Its
    // row is written outside the block and survives the rollback.
    database.rollback();
    other.join();
    db::Query q("Data_Base");
    q.setSql("select id from korav_pcp.caixa");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("id").asInteger(), 2);
}

TEST_F(DatabaseTest, CommitBlocksOfManyThreadsFollowOneAnother) {
    // One block ending as the next begins: the lock handed over must stay with the new block.
    constexpr int kThreads = 4, kBlocks = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int b = 0; b < kBlocks; ++b) {
                try {
                    database.startTransaction();
                    insert(t * kBlocks + b + 1, "x", b);
                    if (b % 3 == 0)
                        database.rollback();
                    else
                        database.commit();
                } catch (...) {
                    ++failures;
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(database.inTransaction());
    db::Query q("Data_Base");
    q.setSql("select count(*) n from korav_pcp.caixa");
    q.open();
    // Blocks 0, 3, ... 147 roll back, which is (150 + 2) / 3 = 50 of 150, so each thread leaves
    // 100 rows and the four leave 400.
    EXPECT_EQ(q.fieldByName("n").asInteger(), kThreads * (kBlocks - (kBlocks + 2) / 3));
}

TEST(ParamList, LinesAndValuesWithoutCase) {
    db::ParamList p;
    // A name with nothing after the equals sign is kept with an empty value, so has() can tell it
    // from an absent one. The text comes back in the same order and case.
    p.setText("SERVER NAME=PROD\r\nLANGUAGE=3\r\nUSER NAME=\r\n");
    EXPECT_EQ(p.value("language"), "3");
    EXPECT_TRUE(p.has("USER NAME"));
    EXPECT_EQ(p.value("USER NAME"), "");
    EXPECT_EQ(p.text(), "SERVER NAME=PROD\r\nLANGUAGE=3\r\nUSER NAME=\r\n");
}

TEST(Value, ConversionsFollowTheLibraryNumberFormat) {
    // The first character is the decimal mark and the second the thousands mark. Under this
    // setting "12.5" is refused instead of being read as 125 or 12.5.
    i18n::setNumberFormat({',', '.'});
    EXPECT_EQ(db::Value(12.5).toString(), "12,5");
    EXPECT_EQ(db::Value(3.0).toString(), "3");
    EXPECT_DOUBLE_EQ(db::Value("12,5").toDouble(), 12.5);
    EXPECT_THROW(db::Value("12.5").toDouble(), db::ConversionError);
    i18n::setNumberFormat({'.', ','});
    EXPECT_EQ(db::Value(12.5).toString(), "12.5");
    EXPECT_DOUBLE_EQ(db::Value(" 12.5 ").toDouble(), 12.5);
    i18n::setNumberFormat({',', '.'});

    // Null and Empty differ: null refuses to become a number, while a default-constructed value
    // reads as 0.
    EXPECT_THROW(db::Value::null().toDouble(), db::ConversionError);
    EXPECT_EQ(db::Value::null().toString(), "");
    EXPECT_EQ(db::Value().toDouble(), 0.0) << "Empty reads as zero";
    EXPECT_EQ(db::Value("42").toInt(), 42);
    EXPECT_THROW(db::Value("4x2").toInt(), db::ConversionError);
    // An integer and a double compare by value, but text does not equal a number even when it
    // spells the same one.
    EXPECT_TRUE(db::Value(1.0) == db::Value(1));
    EXPECT_FALSE(db::Value("1") == db::Value(1));
}

TEST(Value, DatesAreDayCountsFrom1899) {
    EXPECT_EQ(db::encodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(db::encodeDate(2026, 12, 15), 46371.0);
    // The last millisecond of the day still prints as 23:59:59: the fraction is cut, not rounded
    // up.
    const double d = db::encodeDate(2026, 2, 28) + db::encodeTime(23, 59, 59, 999);
    EXPECT_EQ(db::formatDateTimeFull(d), "28/02/2026 23:59:59");
    EXPECT_EQ(db::Value::date(46371).toString(), "15/12/2026");
    double parsed;
    ASSERT_TRUE(db::parseDateTime("15/12/2026 08:30:15", parsed));
    EXPECT_EQ(db::formatDateTimeFull(parsed), "15/12/2026 08:30:15");
    EXPECT_FALSE(db::parseDateTime("31/02/2026", parsed));
    EXPECT_FALSE(db::parseDateTime("ontem", parsed));
}

// Every date-time reads back as written, before 30/12/1899 too (its time of day is what lies past
// the day's start), and a date or time with a sign is no date at all.
TEST(Value, DateTimesReadBackAsWritten) {
    // The day is the floor of the count and the time is what lies above it. 29/12/1899 06:00 is -1
    // + 0.25 = -0.75; its floor is -1 and the remainder 0.25 gives 06:00 again.
    for (const char* texto :
         {"29/12/1899 06:00:00", "01/01/1800 23:59:59", "30/12/1899 00:00:01",
          "29/12/1899 18:30:00", "31/12/2024 03:59:59", "01/03/0100 12:00:00"}) {
        double dias = 0;
        ASSERT_TRUE(db::parseDateTime(texto, dias)) << texto;
        EXPECT_EQ(db::formatDateTimeFull(dias), texto);
        int h, mi, s, ms;
        db::decodeTime(dias, h, mi, s, ms);
        EXPECT_EQ(db::formatDateTimeFull(std::floor(dias) + db::encodeTime(h, mi, s, ms)), texto);
    }
    double dias = 0;
    EXPECT_EQ(db::formatDateTime(-1.75), "28/12/1899 06:00:00");
    EXPECT_EQ(db::formatDateTime(-2), "28/12/1899");
    // Less than half a millisecond before midnight is the next day's midnight, never 24:00.
    EXPECT_EQ(db::formatDateTime(db::encodeDate(2026, 2, 28) + 86399.9996 / 86400), "01/03/2026");
    // Besides the signs, the list holds a year run into a time without a blank and text trailing
    // after the date.
    for (const char* texto :
         {"31/12/2024 -3:59:59", "31/12/2024 03:-5:00", "31/12/2024 03:05:-1", "-1/12/2024",
          "31/12/-200", "+1/12/2024", "31/12/2024 +3:00", "1/2/24542:15", "01/02/2024x"})
        EXPECT_FALSE(db::parseDateTime(texto, dias)) << texto;
}

}  // namespace

namespace {

TEST_F(DatabaseTest, CommitInsideABlockEndsTheCommitBlockAndIsHarmlessOutsideOne) {
    db::Query commit("Data_Base");
    commit.setSql("begin\n  commit;\nend;");
    EXPECT_NO_THROW(commit.execSql());
    database.startTransaction();
    insert(7, "a", 1);
    // The commit goes through a Query, yet the Database must learn that its block has ended; the
    // next startTransaction() depends on it.
    commit.execSql();
    EXPECT_FALSE(database.inTransaction());
    database.startTransaction();
    database.rollback();  // the row of the ended block stays
    db::Query q("Data_Base");
    q.setSql("select count(*) n from korav_pcp.caixa where id = 7");
    q.open();
    EXPECT_EQ(q.fieldByName("n").asInteger(), 1);
}

}  // namespace
