// The local file of waiting exception rows: rows kept and taken out by their lot entry, and files
// damaged from outside (cut short, garbage, rows without an entry) read without losing a row
// unnamed.
#include "station/excecoes_pendentes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

namespace ep = excecoes_pendentes;

// Each test gets a temporary directory of its own and names a file in it through the environment.
// The file is not created beforehand, so a test begins with no waiting rows.
class ExcecoesPendentesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        arquivo = pasta.filePath("pendentes.jsonl").toStdString();
        setenv("KORAV_STATION_PENDING_ROWS_FILE", arquivo.c_str(), 1);
    }
    void TearDown() override { unsetenv("KORAV_STATION_PENDING_ROWS_FILE"); }

    // A row as the station keeps it: every kind of value it holds.
    static ep::Linha linha(double entrada) {
        ep::Linha l;
        // The type is given apart from the value, so that the null field at the end still carries
        // Float and the test can see whether that survives the file.
        auto campo = [&](const char* nome, db::DataType tipo, const db::Value& v) {
            db::Param p(nome);
            p.setDataType(tipo);
            p.setValue(v);
            l.push_back(p);
        };
        campo("id_linha_producao", db::DataType::Float, db::Value(3.0));
        campo("id_pre_etiqueta", db::DataType::Float, db::Value(30011.0));
        campo("id_lote_entrada", db::DataType::Float, db::Value(entrada));
        // The fraction .25 is 06:00, so a file format that kept only the day would be noticed.
        campo("data_producao", db::DataType::DateTime, db::Value::date(46007.25));
        campo("string_plc", db::DataType::String, db::Value("000200310000003001100004%19850g"));
        // Quotes, an accented letter and a line break: in a file with one row per line, an
        // unescaped break would split this row in two.
        campo("mensagem_erro", db::DataType::String, db::Value("Peças \"ç\"\n"));
        campo("id_tabela_pcp", db::DataType::Float, db::Value::null());
        return l;
    }
    // A file that cannot be opened and an empty one both give an empty text, so callers that care
    // must check for existence themselves.
    std::string conteudo(const std::string& caminho) {
        QFile f(QString::fromStdString(caminho));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "";
    }
    // Opening for writing empties the file first, so each call leaves exactly the given bytes,
    // including any that are not valid text.
    void grava(const std::string& texto) {
        QFile f(QString::fromStdString(arquivo));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto.data(), qint64(texto.size()));
    }

    QTemporaryDir pasta;
    std::string arquivo;
};

// The calls return an empty string for success and a reason otherwise, which is why each result is
// compared with "".
TEST_F(ExcecoesPendentesTest, RowsAreKeptByTheirEntryAndTheFileGoesWithTheLast) {
    EXPECT_EQ(ep::Arquivo(), arquivo);
    EXPECT_TRUE(ep::Le().linhas.empty()) << "no file, no row";
    ASSERT_EQ(ep::Guarda(linha(101)), "");
    ASSERT_EQ(ep::Guarda(linha(102)), "");
    ASSERT_EQ(ep::Guarda(linha(101)), "") << "the same entry again replaces its row";

    ep::Lidas lidas = ep::Le();
    EXPECT_TRUE(lidas.avisos.empty());
    ASSERT_EQ(lidas.linhas.size(), 2u);
    const ep::Linha original = linha(102);
    // The entries were kept as 101, 102 and 101 again. The replacement drops the first row and
    // appends the new one, leaving 102 at index 0 and 101 at index 1.
    EXPECT_EQ(ep::Entrada(lidas.linhas[0]), 102) << "the row replaced comes last";
    const ep::Linha& lida = lidas.linhas[0];
    ASSERT_EQ(lida.size(), original.size());
    for (size_t i = 0; i < lida.size(); ++i) {
        EXPECT_EQ(lida[i].name(), original[i].name());
        EXPECT_EQ(lida[i].dataType(), original[i].dataType()) << lida[i].name();
        EXPECT_EQ(lida[i].value().type(), original[i].value().type()) << lida[i].name();
        // Text alone could make a null and an empty string look equal, so the value's type is
        // compared as well, one line up.
        EXPECT_EQ(lida[i].value().toString(), original[i].value().toString()) << lida[i].name();
    }

    ASSERT_EQ(ep::Remove(101), "");
    ASSERT_EQ(ep::Le().linhas.size(), 1u);
    EXPECT_EQ(ep::Entrada(ep::Le().linhas[0]), 102);
    ASSERT_EQ(ep::Remove(102), "");
    // An absent file is the normal sign that nothing is waiting, so removing the last row deletes
    // it instead of leaving it empty.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(arquivo)));
    EXPECT_EQ(ep::Remove(102), "") << "a row already gone";
}

// Damage from outside: each line that cannot be read is named with its text, the damaged file
// is kept whole beside it, and the rows that can be read stay.
TEST_F(ExcecoesPendentesTest, ADamagedFileNamesEveryLineItCannotRead) {
    // The text has no line break of its own, so the cases below add one where they want the row to
    // be complete.
    const std::string boa = ep::ParaTexto(linha(201));
    // Sixty characters end inside the row, which leaves its object unclosed, as a write broken off
    // halfway would.
    const std::string cortada = ep::ParaTexto(linha(202)).substr(0, 60);
    // The two numbers are the rows expected to be read and the lines expected to be reported.
    // Blank lines count as neither: the garbage case has several and still expects 1 and 1.
    const struct {
        const char* caso;
        std::string texto;
        size_t boas, ilegiveis;
    } casos[] = {
        {"cut short after a good row", boa + "\n" + cortada, 1, 1},
        {"garbage and blank lines", "\n\x01\xff{{\n" + boa + "\n\n", 1, 1},
        {"a row without its entry", "{\"campos\":[{\"nome\":\"id_lote_entrada\",\"tipo\":\"Float\","
                                    "\"valor\":null}]}\n" + boa + "\n", 1, 1},
        {"an unknown type", "{\"campos\":[{\"nome\":\"id_lote_entrada\",\"tipo\":\"Xyz\","
                            "\"valor\":5}]}\n", 0, 1},
        {"not an object", "[1,2,3]\n\"texto\"\n", 0, 2},
        {"empty", "", 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The copy left by the previous case is removed, so the one compared below can only come
        // from this case.
        QFile::remove(QString::fromStdString(arquivo + ".ilegivel"));
        grava(c.texto);
        if (c.ilegiveis > 0) {
            // Keeping a row is refused until the damage has been read. After Le has set the
            // damaged text aside, the same call succeeds further down.
            EXPECT_NE(ep::Guarda(linha(999)), "") << "a damaged file is not written over unread";
        }
        const ep::Lidas lidas = ep::Le();
        // Unreadable lines are reported as warnings and leave the error text empty, because the
        // reading itself went through.
        EXPECT_EQ(lidas.erro, "");
        EXPECT_EQ(lidas.linhas.size(), c.boas);
        ASSERT_EQ(lidas.avisos.size(), c.ilegiveis);
        for (const std::string& aviso : lidas.avisos)
            EXPECT_NE(aviso.find(arquivo + ", linha "), std::string::npos) << aviso;
        if (c.ilegiveis > 0) {
            // The comparison covers the whole original text, good rows included, not just the
            // lines that could not be read.
            EXPECT_EQ(conteudo(arquivo + ".ilegivel"), c.texto) << "kept whole";
            EXPECT_TRUE(ep::Le().avisos.empty()) << "the file goes on with what could be read";
        }
        EXPECT_EQ(ep::Guarda(linha(301)), "") << "and takes rows again";
        EXPECT_EQ(ep::Le().linhas.size(), c.boas + 1);
        QFile::remove(QString::fromStdString(arquivo));
    }
}

// The path lies under /proc, where no directory can be created, so the write fails whatever rights
// the test runs with. Reading there counts as having no rows. The variable is changed after
// set-up, and the calls follow it.
TEST_F(ExcecoesPendentesTest, AFileThatCannotBeWrittenSaysWhy) {
    setenv("KORAV_STATION_PENDING_ROWS_FILE", "/proc/korav/pendentes.jsonl", 1);
    EXPECT_NE(ep::Guarda(linha(1)), "");
    EXPECT_TRUE(ep::Le().linhas.empty());
}

}  // namespace
