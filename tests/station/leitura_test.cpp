// The fields of what the conveyor sends, read by one strict rule: digits the layout allows and
// nothing else.
#include "station/leitura.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/db/value.h"
#include "platform/i18n/format.h"
#include "station/erros.h"

namespace {

// InteiroDoCampo reports a bad field by returning false, while NumeroDoCampo and
// InteiroObrigatorio throw db::ConversionError.
TEST(Leitura, WholeNumberFieldsAreDigitsAndNothingElse) {
    // In the last row the literal is split because "\02" in one piece would be a single octal
    // escape. The explicit length of 3 keeps the NUL inside the string, so the digits on either
    // side of it cannot hide it.
    struct Caso {
        std::string campo;
        bool numero;
        double valor;
    } casos[] = {
        {"000200310", true, 200310},
        {"0000030011", true, 30011},
        {"04", true, 4},
        {"", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"1e5", false, 0},
        {"-5", false, 0},
        {"+5", false, 0},
        {"1,5", false, 0},
        {"1.5", false, 0},
        {"0x1F", false, 0},
        {"12\xC3\xA7", false, 0},
        {std::string("1\0"
                     "2",
                     3),
         false, 0},
    };
    for (const auto& c : casos) {
        // No row expects -1, so a refused field must be seen to write 0 and not leave the caller's
        // variable as it was.
        double valor = -1;
        EXPECT_EQ(InteiroDoCampo(c.campo, valor), c.numero) << c.campo;
        EXPECT_EQ(valor, c.valor) << c.campo;
    }
    // Leading zeros go, but an empty field stays empty: it becomes neither "0" nor an error.
    EXPECT_EQ(NumeroDoCampo("000200310"), "200310");
    EXPECT_EQ(NumeroDoCampo(""), "");
    EXPECT_THROW(NumeroDoCampo("0002003A0"), db::ConversionError);
    EXPECT_THROW(InteiroObrigatorio("1e999"), db::ConversionError);
}

TEST(Leitura, TheWeightIsAFiniteNumberOfGramsOrNone) {
    // The number format is shared library state and its first character is the decimal separator.
    // GramasDoCampo follows it, so it is set before the table is read.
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
        // As with whole numbers, refusal must overwrite this with 0. The 400 nines exceed the
        // range of a double (about 1.8e308) and must be refused, not returned as infinity.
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
    // The same text gave 123.4 under the comma format above: the format in force at the call
    // decides.
    EXPECT_FALSE(GramasDoCampo("123,4", g));
    // Puts the comma back for the tests that run later in this process. The EXPECT checks above do
    // not end the test, so a failed one still reaches this line.
    i18n::setNumberFormat({',', '.'});
}

TEST(Leitura, AplipackKilogramsBecomeGramsWhateverTheNumberFormat) {
    for (const i18n::NumberFormat formato : {i18n::NumberFormat{',', '.'}, {'.', ','}}) {
        i18n::setNumberFormat(formato);
        // The message's weight has a point under both formats: 12.345 kg times 1000 is 12345 g.
        EXPECT_EQ(GramasAplipack("12.345"), "12345");
        EXPECT_EQ(GramasAplipack("19.40"), "19400");
        EXPECT_EQ(GramasAplipack(" 9.87"), "9870");
        EXPECT_EQ(GramasAplipack("00000"), "0");
        // Blanks mean no weight and give an empty text, whereas "00000" is a weight of zero.
        EXPECT_EQ(GramasAplipack("     "), "");
        // Only the output follows the library's format: 0.1234 kg is 123.4 g, written with the
        // separator that GramasDoCampo will accept.
        EXPECT_EQ(GramasAplipack(".1234"), formato.decimalSeparator == ',' ? "123,4" : "123.4");
        // "12,34" is refused even while the comma is the library's separator.
        for (const char* ruim : {"1X.40", "1e999", "-1.00", "1.2.3", "12,34", "."})
            EXPECT_THROW(GramasAplipack(ruim), db::ConversionError) << ruim;
    }
    i18n::setNumberFormat({',', '.'});
}

// A reading string into its fields: positions count characters, fields past the end are empty,
// the weight is a positive finite number of grams or none.
TEST(Leitura, ReadingStringIntoItsFields) {
    i18n::setNumberFormat({',', '.'});
    struct Caso {
        std::string leitura;
        const char *produto, *serial, *temperatura, *tipo, *pecas, *peso;
        double gramas;
    } casos[] = {
        {"000200310000003001100004%19850g", "000200310", "0000030011", "0", "0", "04", "19850",
         19850},
        {"000200310000003001100004%19850,5g", "000200310", "0000030011", "0", "0", "04", "19850,5",
         19850.5},
        {"000200310000003001100004%g", "000200310", "0000030011", "0", "0", "04", "", 0},
        {"000200310000003001100004%-5g", "000200310", "0000030011", "0", "0", "04", "-5", 0},
        {"000200310000003001100004%0g", "000200310", "0000030011", "0", "0", "04", "0", 0},
        {"000200310000003001100004%1e999g", "000200310", "0000030011", "0", "0", "04", "1e999", 0},
        {"00020", "00020", "", "", "", "", "", 0},
        {"", "", "", "", "", "", "", 0},
        // Characters, not bytes: a "ç" moves nothing.
        {"00020031\xC3\xA7"
         "000003001100004%7g",
         "00020031\xC3\xA7", "0000030011", "0", "0", "04", "7", 7},
    };
    for (const auto& c : casos) {
        // There are 24 characters before the %: nine of product, then ten of serial, with the
        // pieces in the last two. The "ç" takes two bytes, so cutting by bytes would start the
        // serial too early.
        const CamposLeitura f = SeparaLeitura(c.leitura);
        EXPECT_EQ(f.codigoProduto, c.produto) << c.leitura;
        EXPECT_EQ(f.numeroCaixa, c.serial) << c.leitura;
        EXPECT_EQ(f.temperatura, c.temperatura) << c.leitura;
        EXPECT_EQ(f.tipoLinha, c.tipo) << c.leitura;
        EXPECT_EQ(f.pecas, c.pecas) << c.leitura;
        // The weight's text is kept even when it is refused: "-5" stays in peso while gramas is 0.
        EXPECT_EQ(f.peso, c.peso) << c.leitura;
        EXPECT_EQ(f.gramas, c.gramas) << c.leitura;
        // A gramas of 0 stands for both a real zero and an unreadable weight, so ErroPeso refuses
        // both.
        EXPECT_EQ(ErroPeso(f).empty(), c.gramas > 0) << c.leitura;
    }
}

TEST(Leitura, ReadingStringFaultsInTheStationsTerms) {
    std::string produto;
    EXPECT_EQ(ErroProduto(SeparaLeitura("000200310000003001100004%1g"), produto), "");
    EXPECT_EQ(produto, "200310");
    EXPECT_EQ(ErroProduto(SeparaLeitura("000000000000003001100004%1g"), produto),
              erros::ERROR_0001);
    EXPECT_EQ(ErroProduto(SeparaLeitura(""), produto), erros::ERROR_0001);
    // A missing or all-zero product gives an error code, but a letter among the digits throws.
    EXPECT_THROW(ErroProduto(SeparaLeitura("0002003A0000003001100004%1g"), produto),
                 db::ConversionError);
    EXPECT_EQ(ErroSerial(SeparaLeitura("000200310000003001100004%1g")), "");
    EXPECT_EQ(ErroSerial(SeparaLeitura("000200310000000000000004%1g")), erros::ERROR_0001);
    EXPECT_EQ(ErroSerial(SeparaLeitura("000200310")), erros::ERROR_0001);
    // Only the Asuan PLC's items carry pieces.
    EXPECT_EQ(ErroPecas(SeparaLeitura("000200310000003001100000%1g"), true), erros::ERROR_0010);
    // Two blanks count as no pieces, just like "00", and do not throw.
    EXPECT_EQ(ErroPecas(SeparaLeitura("0002003100000030011000  %1g"), true), erros::ERROR_0010);
    EXPECT_EQ(ErroPecas(SeparaLeitura("000200310000003001100000%1g"), false), "");
    EXPECT_EQ(ErroPecas(SeparaLeitura("000200310000003001100004%1g"), true), "");
}

TEST(Leitura, AplipackMessageIntoAReadingString) {
    i18n::setNumberFormat({',', '.'});
    // After "01" come seven characters of identifier, a blank, six digits of product, three of
    // pieces, a blank and the weight in kilograms.
    const MensagemAplipack m = SeparaMensagemAplipack("01B100001 200310004 19.40");
    EXPECT_EQ(m.erro, "");
    EXPECT_EQ(m.identificador, "B100001");
    EXPECT_EQ(m.codigoProduto, "200310");
    EXPECT_EQ(m.pecas, "004");
    EXPECT_EQ(m.gramas, "19400");
    // The product is padded from six digits to nine and the serial from five to ten, which again
    // puts 24 characters before the %. The serial is the argument, not the message's identifier.
    EXPECT_EQ(MontaLeituraAplipack(m, "30011"), "0002003100000030011R1004%19400g");
    // A zero weight passes the message; the cycle's weight check rejects the box.
    const MensagemAplipack zero = SeparaMensagemAplipack("01B100001 200310004 00.00");
    EXPECT_EQ(zero.erro, "");
    EXPECT_EQ(ErroPeso(SeparaLeitura(MontaLeituraAplipack(zero, "30011"))), erros::ERROR_0002);

    struct Caso {
        const char* mensagem;
        const std::string& erro;
    } casos[] = {
        {"01B100001 200310004      ", erros::ERROR_0002},
        {"01000000", erros::ERROR_0001},
        {"01", erros::ERROR_0001},
        {"xx NO LEIDO 12.345 anything", erros::ERROR_0023},
        {"NO LEIDO 1X.3Y", erros::ERROR_0023},
    };
    // NO LEIDO is found anywhere in the message and wins over the weight: "1X.3Y" would otherwise
    // throw.
    for (const auto& c : casos)
        EXPECT_EQ(SeparaMensagemAplipack(c.mensagem).erro, c.erro) << c.mensagem;
    for (const char* ruim : {"01B100001 200310004 1X.34", "01B100001 2003A0004 19.40"})
        EXPECT_THROW(SeparaMensagemAplipack(ruim), db::ConversionError) << ruim;
}

TEST(Leitura, OpcItemsAreCharacterCodes) {
    std::vector<std::string> itens;
    // Each item is the decimal text of one character's code, so '0' arrives as "48".
    for (char c : std::string("000200310000003001100004%")) itens.push_back(std::to_string(int(c)));
    itens.push_back("");
    // An empty item adds no character, in the middle as well. The rest spell 1, 9, 8, 5, 0 and g,
    // and the blank before 49 is accepted.
    for (const char* c : {" 49", "57", "56", "", "53", "48", "103"}) itens.push_back(c);
    EXPECT_EQ(LeituraDosItensOPC(itens), "000200310000003001100004%19850g");
    EXPECT_EQ(CaractereDoItemOPC("255"), '\xFF');
    EXPECT_EQ(CaractereDoItemOPC("0"), '\0');
    // A well-formed number outside 0 to 255 throws out_of_range; malformed text throws
    // invalid_argument.
    for (const char* ruim : {"256", "-1"})
        EXPECT_THROW(CaractereDoItemOPC(ruim), std::out_of_range) << ruim;
    // A blank is tolerated only before the digits: "49 " fails although " 49" passed above.
    for (const char* ruim : {" ", "4 9", "49 ", "0x31", "1.0", "+49"})
        EXPECT_THROW(CaractereDoItemOPC(ruim), std::invalid_argument) << ruim;
}

}  // namespace
