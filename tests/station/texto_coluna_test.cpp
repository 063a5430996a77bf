// Outside text cut to its column: as many whole characters as the column holds, counted as the
// database counts them (bytes of UTF-8 on the file, as the ERP's Oracle declares VARCHAR2(n);
// characters on PostgreSQL), and the cut text is always taken by the column.
#include "station/texto_coluna.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "planta_demo.h"

namespace {

std::string Vezes(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class TextoColuna : public ::testing::TestWithParam<const char*>, protected PlantaDemo {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "servidor" && !noServidor())
            GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
    }
    bool servidor() const { return std::string(GetParam()) == "servidor"; }
};

INSTANTIATE_TEST_SUITE_P(Bancos, TextoColuna, ::testing::Values("arquivo", "servidor"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(TextoColuna, CutsWholeCharactersToWhatTheColumnCountsAndTheColumnTakesThem) {
    const char* tabela = "KORAV_FIS.INCONSISTENCIA_CONTABILIZACAO";  // DESCRICAO_ERRO of 4000
    const struct {
        std::string texto;
        size_t bytesNoArquivo, bytesNoServidor;  // of the cut text
    } casos[] = {
        {Vezes("ç", 2000), 4000, 4000},        // exactly 4,000 bytes
        {Vezes("ç", 2001), 4000, 4002},        // a byte too many for the file, not for characters
        {Vezes("€", 1334), 3999, 4002},        // three bytes each: the last one does not fit
        {Vezes("A", 3999) + "ç", 3999, 4001},  // the two-byte character goes whole or not at all
        {Vezes("A", 4001), 4000, 4000},
        {"", 0, 0},
    };
    int chave = 0;
    for (const auto& c : casos) {
        std::vector<std::string> log;
        const std::string cortado = TextoParaColuna(c.texto, tabela, "DESCRICAO_ERRO",
                                                    [&](const std::string& m) { log.push_back(m); });
        EXPECT_EQ(cortado.size(), servidor() ? c.bytesNoServidor : c.bytesNoArquivo);
        EXPECT_EQ(c.texto.compare(0, cortado.size(), cortado), 0);
        EXPECT_EQ(QString::fromStdString(cortado).toStdString(), cortado) << "a character split";
        EXPECT_EQ(log.size(), cortado.size() < c.texto.size() ? 1u : 0u);
        if (!log.empty()) {
            EXPECT_NE(log[0].find(servidor() ? "4000 caracteres" : "4000 bytes"), std::string::npos)
                << log[0];
        }
        db::Query q("Data_Base");
        q.setSql(
            "insert into korav_fis.inconsistencia_contabilizacao (chave, descricao_erro) "
            "values (:chave, :descricao_erro)");
        q.param("chave").setAsFloat(++chave);
        q.param("descricao_erro").setAsString(cortado);
        EXPECT_NO_THROW(q.execSql());
    }
    // The whole text is refused as Oracle refuses it, naming the column.
    db::Query q("Data_Base");
    q.setSql(
        "insert into korav_fis.inconsistencia_contabilizacao (chave, descricao_erro) values (99, "
        ":descricao_erro)");
    q.param("descricao_erro").setAsString(Vezes("ç", 2001));
    if (!servidor()) {
        try {
            q.execSql();
            ADD_FAILURE() << "4,002 bytes went into a column of 4,000";
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find("ORA-12899"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("DESCRICAO_ERRO"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
