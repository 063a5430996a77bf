/*
 * Checks how box numbers are made: FormataNumero lays a number into a picture, and
 * GerarNumeroCaixa takes the next sequence value, formats it with the company's picture and may
 * append the factory code of the production line. The database tests start the sequence at 4520,
 * so the first number drawn is 4521. A failure is reported as an empty string.
 */
#include "labels/numero_caixa.h"

#include <gtest/gtest.h>

#include "../frame/fixture.h"
#include "platform/i18n/format.h"

namespace {

TEST(FormataNumeroTest, NumericPictures) {
    // Pictures always write the point for decimals and the comma for thousands; this setting
    // decides what is printed, so 1234.5 under #,##0.00 becomes 1.234,50.
    i18n::setNumberFormat({',', '.'});
    struct Caso {
        const char* picture;
        double valor;
        const char* esperado;
    } casos[] = {
        {"00000000", 4521, "00004521"},
        {"000", 7, "007"},
        {"000", 1234, "1234"},  // more digits than places: none lost
        {"#,##0.00", 1234.5, "1.234,50"},
        {"#,##0.00", 5, "5,00"},
        {"#,##0.00", -1234567.891, "-1.234.567,89"},
        {"0.##", 1.5, "1,5"},
        {"0.##", 2, "2"},
        {"000-000", 12345, "012-345"},
        {"CX00000", 42, "CX00042"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(FormataNumero(c.picture, c.valor), c.esperado) << c.picture << " " << c.valor;
}

class GerarNumeroCaixaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        database.adopt(erp.handle);
        erp.exec("insert into korav_fis__empresa (codigo_empresa, razao_social) values (1, 'A')");
        erp.exec(
            "insert into korav_pcp__linha_producao (id_linha_producao, codigo_empresa, "
            "codigo_fabrica) values (1, 1, '7'), (2, 1, 'A1'), (3, NULL, '7')");
        erp.exec(
            "update oracle_sequences set last_value = 4520 where name = "
            "'korav_pcp__sq_numero_caixa'");
    }
    void TearDown() override { database.close(); }
    // An empty formato is stored as NULL. The text goes into the SQL as it is, so it must not
    // contain a quote.
    void Parametros(const std::string& formato, int imprimeEmpresa) {
        erp.exec(
            "insert into korav_pcp__parametro_numero_etiqueta (codigo_empresa, "
            "formato_numero_caixa, imprime_empresa) values (1, " +
            (formato.empty() ? std::string("NULL") : "'" + formato + "'") + ", " +
            std::to_string(imprimeEmpresa) + ")");
    }
    // Declared before database, so it is destroyed after it and the adopted handle outlives its
    // user.
    ErpFixture erp;
    db::Database database{"Data_Base"};
};

TEST_F(GerarNumeroCaixaTest, CompanyFormatAndFactoryCode) {
    Parametros("00000000", 1);
    std::string fabrica = "99";
    // 4521 in eight places gives 00004521, and factory code 7 follows in three places as 007.
    EXPECT_EQ(GerarNumeroCaixa(1, fabrica), "00004521007");
    EXPECT_EQ(fabrica, "7") << "the line's factory code is refreshed";
    EXPECT_EQ(GerarNumeroCaixa(1, fabrica), "00004522007") << "the next value of the sequence";
}

TEST_F(GerarNumeroCaixaTest, WithoutParametersTheDefaultPictureAndNoFactoryCode) {
    std::string fabrica;
    EXPECT_EQ(GerarNumeroCaixa(1, fabrica), "00004521");
    // A line without a company: no parameters either.
    EXPECT_EQ(GerarNumeroCaixa(3, fabrica), "00004522");
}

// The factory code is handed back even when it cannot be turned into digits and the number stays
// empty.
TEST_F(GerarNumeroCaixaTest, FailuresGiveAnEmptyNumber) {
    Parametros("000000", 1);
    std::string fabrica;
    EXPECT_EQ(GerarNumeroCaixa(2, fabrica), "") << "a factory code that is no number";
    EXPECT_EQ(fabrica, "A1");
    erp.exec("delete from oracle_sequences where name = 'korav_pcp__sq_numero_caixa'");
    EXPECT_EQ(GerarNumeroCaixa(1, fabrica), "") << "no sequence";
}

}  // namespace
