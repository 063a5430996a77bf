// The fields of what the conveyor sends, read by one strict rule: digits the layout allows and
// nothing else.
#include "station/leitura.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/db/value.h"
#include "platform/i18n/format.h"

namespace {

TEST(Leitura, WholeNumberFieldsAreDigitsAndNothingElse) {
    struct Caso {
        std::string campo;
        bool numero;
        double valor;
    } casos[] = {
        {"000200310", true, 200310}, {"0000030011", true, 30011}, {"04", true, 4},
        {"", false, 0},              {" 12", false, 0},           {"12 ", false, 0},
        {"1e5", false, 0},           {"-5", false, 0},            {"+5", false, 0},
        {"1,5", false, 0},           {"1.5", false, 0},           {"0x1F", false, 0},
        {"12\xC3\xA7", false, 0},    {std::string("1\0" "2", 3), false, 0},
    };
    for (const auto& c : casos) {
        double valor = -1;
        EXPECT_EQ(InteiroDoCampo(c.campo, valor), c.numero) << c.campo;
        EXPECT_EQ(valor, c.valor) << c.campo;
    }
    EXPECT_EQ(NumeroDoCampo("000200310"), "200310");
    EXPECT_EQ(NumeroDoCampo(""), "");
    EXPECT_THROW(NumeroDoCampo("0002003A0"), db::ConversionError);
    EXPECT_THROW(InteiroObrigatorio("1e999"), db::ConversionError);
}

TEST(Leitura, TheWeightIsAFiniteNumberOfGramsOrNone) {
    i18n::setNumberFormat({',', '.'});
    struct Caso {
        std::string campo;
        bool numero;
        double gramas;
    } casos[] = {
        {"19850", true, 19850},
        {"1250", true, 1250},
        {"123,4", true, 123.4},
        {"00000", true, 0},  // a number: the cycle rejects it as zero
        {"1e999", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"-1250", false, 0},
        {"12.50", false, 0},  // not the library's decimal separator
        {"1,2,3", false, 0},
        {"", false, 0},
        {",", false, 0},
        {"19\xC3\xA7\xC3\xA3o", false, 0},
        {std::string(400, '9'), false, 0},  // more digits than a number holds
    };
    for (const auto& c : casos) {
        double g = -1;
        EXPECT_EQ(GramasDoCampo(c.campo, g), c.numero) << c.campo;
        EXPECT_DOUBLE_EQ(g, c.gramas) << c.campo;
        EXPECT_TRUE(std::isfinite(g));
    }
    // After a weighing the library writes decimals with a point.
    i18n::setNumberFormat({'.', ','});
    double g;
    EXPECT_TRUE(GramasDoCampo("123.4", g));
    EXPECT_DOUBLE_EQ(g, 123.4);
    EXPECT_FALSE(GramasDoCampo("123,4", g));
    i18n::setNumberFormat({',', '.'});
}

TEST(Leitura, AplipackKilogramsBecomeGramsWhateverTheNumberFormat) {
    for (const i18n::NumberFormat formato : {i18n::NumberFormat{',', '.'}, {'.', ','}}) {
        i18n::setNumberFormat(formato);
        EXPECT_EQ(GramasAplipack("12.345"), "12345");
        EXPECT_EQ(GramasAplipack("19.40"), "19400");
        EXPECT_EQ(GramasAplipack(" 9.87"), "9870");
        EXPECT_EQ(GramasAplipack("00000"), "0");
        EXPECT_EQ(GramasAplipack("     "), "");
        EXPECT_EQ(GramasAplipack(".1234"), formato.decimalSeparator == ',' ? "123,4" : "123.4");
        for (const char* ruim : {"1X.40", "1e999", "-1.00", "1.2.3", "12,34", "."})
            EXPECT_THROW(GramasAplipack(ruim), db::ConversionError) << ruim;
    }
    i18n::setNumberFormat({',', '.'});
}

}  // namespace
