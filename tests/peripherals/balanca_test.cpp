/*
 * Feeds TBalanca with the text a scale sends and checks the weight, the stability flag and whether
 * the reading was accepted. The table kCasos covers decoding with processarString: each case sets
 * up a new scale and sends its readings in order, because a refused reading falls back on the
 * previous weight and stability may need repeated ones. The Fluxo tests cover the step before
 * that, in which geraStringLeitura and geraUltimaLeitura cut single readings out of a byte stream
 * and keep the rest in FStringSerial.
 */
#include "peripherals/balanca.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/db/value.h"
#include "platform/i18n/format.h"

namespace {

// One reading and the state expected right after it. processada is false when the reading was held
// back or refused as a whole; a bad weight field alone can still count as processed.
struct Passo {
    std::string leitura;
    double peso;
    bool estavel;
    bool processada;
};

// The passos share one scale, so their order matters. separadorDecimal is the decimal separator of
// the program's number format, not of the scale.
struct Caso {
    const char* nome;
    std::function<void(TBalanca&)> configura;
    std::vector<Passo> passos;
    char separadorDecimal = ',';
};

// The usual scale: six-digit weight with three implied decimals, then the stability character.
void padrao(TBalanca& b) {
    // Positions count from 1. In 001234S the characters 1 to 6 give 1234, three implied decimals
    // make it 1.234, and the S in position 7 marks it stable.
    b.FPosicaoInicioPeso = 1;
    b.FTamanhoPeso = 6;
    b.FCasasDecimaisPeso = 3;
    b.FPosicaoCaracterEstabilizacao = 7;
    b.FCaracterPesoEstavel = "S";
    // 1 judges stability by the character, 0 by repeated equal weights; another value uses neither
    // rule.
    b.FUtilizaEstabilizacaoBalanca = 1;
}

const Caso kCasos[] = {
    {"implied decimals", padrao, {{"001234S", 1.234, true, true}}},
    {"comma inside the field", padrao, {{"01,234S", 1.234, true, true}}},
    {"line breaks are not counted", padrao, {{"\r\n001\r234S\r\n", 1.234, true, true}}},
    {"blanks around the number", padrao, {{" 1234 S", 1.234, true, true}}},
    {"stability character differs",
     padrao,
     {{"001234M", 1.234, false, true}, {"001234S", 1.234, true, true}}},
    {"minus sign keeps the previous weight and counts as repetition",
     [](TBalanca& b) {
         // Both bad readings keep 2.0 and so count as repeats: the count goes 0, 1, 2 and reaches
         // the 2 asked for on the third reading.
         padrao(b);
         b.FUtilizaEstabilizacaoBalanca = 0;
         b.FQuantidadeVerificacoesPeso = 2;
     },
     {{"002000 ", 2.0, false, true}, {"-01234 ", 2.0, false, true}, {"0A1234 ", 2.0, true, true}}},
    {"two points: decimal comma refuses the rest",
     [](TBalanca& b) {
         // The field 12.345.6 fills all eight places. With a decimal comma it is no number, so the
         // 100.0 of the first reading stays.
         padrao(b);
         b.FTamanhoPeso = 8;
         b.FCasasDecimaisPeso = 1;
         b.FPosicaoCaracterEstabilizacao = 9;
     },
     {{"00001000S", 100.0, true, true}, {"12.345.6S", 100.0, true, true}}},
    {"two points: decimal point converts the rest",
     [](TBalanca& b) {
         // One point is dropped, leaving 12345.6, and the single implied decimal divides it by ten
         // to 1234.56.
         padrao(b);
         b.FTamanhoPeso = 8;
         b.FCasasDecimaisPeso = 1;
         b.FPosicaoCaracterEstabilizacao = 9;
     },
     {{"12.345.6S", 1234.56, true, true}},
     '.'},
    {"field beyond the reading keeps the previous weight",
     [](TBalanca& b) {
         // The weight starts at position 3, so the two-character reading has none and 1.234 stays.
         // Stability is still judged anew from the first character of each reading.
         padrao(b);
         b.FPosicaoInicioPeso = 3;
         b.FPosicaoCaracterEstabilizacao = 1;
     },
     {{"S 001234", 1.234, true, true}, {"S ", 1.234, true, true}, {"M", 1.234, false, true}}},
    {"fixed length: short reading restores, long one is cut",
     [](TBalanca& b) {
         // The weight field would reach position 22, but readings are cut at 20: 14 fillers plus
         // 00123499 leaves 001234. The second reading has 19 characters, too few, so weight and
         // stability stay as they were and it is not processed.
         b.FTamanhoBuffer = 20;
         b.FPosicaoInicioPeso = 15;
         b.FTamanhoPeso = 8;
         b.FCasasDecimaisPeso = 3;
         b.FPosicaoCaracterEstabilizacao = 21;
         b.FCaracterPesoEstavel = "";
         b.FUtilizaEstabilizacaoBalanca = 1;
     },
     {{std::string(14, 'x') + "00123499", 1.234, true, true},
      {std::string(14, 'x') + "00500", 1.234, true, false},
      {std::string(14, 'x') + "002000", 2.0, true, true}}},
    {"empty stability character beyond the reading: always stable",
     [](TBalanca& b) {
         // Position 40 does not exist in these readings, so the character read is empty and equals
         // the empty one expected.
         padrao(b);
         b.FCaracterPesoEstavel = "";
         b.FPosicaoCaracterEstabilizacao = 40;
     },
     {{"001234M", 1.234, true, true}, {"002000", 2.0, true, true}}},
    {"stable on the fourth equal reading",
     [](TBalanca& b) {
         // The first reading starts the count at 0, so three verifications need four equal
         // readings. A different weight starts over.
         padrao(b);
         b.FUtilizaEstabilizacaoBalanca = 0;
         b.FQuantidadeVerificacoesPeso = 3;
     },
     {{"001234", 1.234, false, true},
      {"001234", 1.234, false, true},
      {"001234", 1.234, false, true},
      {"001234", 1.234, true, true},
      {"001235", 1.235, false, true}}},
    {"no repetitions asked: never stable",
     [](TBalanca& b) {
         // Zero verifications switches the rule off; it does not mean that the first reading is
         // enough.
         padrao(b);
         b.FUtilizaEstabilizacaoBalanca = 0;
         b.FQuantidadeVerificacoesPeso = 0;
     },
     {{"001234S", 1.234, false, true}, {"001234S", 1.234, false, true}}},
    {"neither rule: never stable",
     [](TBalanca& b) {
         padrao(b);
         b.FUtilizaEstabilizacaoBalanca = 2;
     },
     {{"001234S", 1.234, false, true}}},
    {"Prt1: every reading stable",
     [](TBalanca& b) {
         // The protocol flag overrides the repetition rule, and even a reading that keeps the old
         // weight because of the X is stable.
         padrao(b);
         b.FUtilizaEstabilizacaoBalanca = 0;
         b.FUtilizaProtocoloPrt1 = true;
     },
     {{"001234M", 1.234, true, true}, {"0X1234M", 1.234, true, true}}},
    {"sending form 1: a new weighing reports zero once",
     [](TBalanca& b) {
         // The sequence number starts at position 3 and ends at the blank, and the weight follows.
         // A new number, such as 0007 and later 0008, gives zero once before its weight; 00x8 is
         // no number, so it does not start a new weighing. None of these readings carries an S,
         // yet all are stable.
         padrao(b);
         b.FFormaEnvioPeso = 1;
         b.FPosicaoInicioIndicadorPesagem = 3;
     },
     {{"P 0007 001234M", 0.0, true, true},
      {"P 0007 001234M", 1.234, true, true},
      {"P 0007 001250M", 1.25, true, true},
      {"P 0008 002000M", 0.0, true, true},
      {"P 0008 002000M", 2.0, true, true},
      {"P 00x8 003000M", 3.0, true, true}}},
    {"sending form 1: sequence zero is the one already seen",
     [](TBalanca& b) {
         // The previous sequence number starts at 0, so a first reading numbered 0 is not a new
         // weighing and its weight comes at once.
         padrao(b);
         b.FFormaEnvioPeso = 1;
         b.FPosicaoInicioIndicadorPesagem = 1;
     },
     {{"0 001234", 1.234, true, true}, {"001234", 1.234, true, true}}},
    {"protocol 2: published on the third equal reading",
     [](TBalanca& b) {
         // Equal readings are held back until the third. A U after the bracket marks the reading
         // as unstable, but its weight still compares as equal; 1.500 is new, so 1.234 stays until
         // it has been repeated.
         b.FProtocoloCapturaPeso = 2;
         b.FUtilizaEstabilizacaoBalanca = 1;
     },
     {{"[001.234]", 0.0, true, false},
      {"[001.234]", 0.0, true, false},
      {"[001.234]", 1.234, true, true},
      {"[U001.234]", 1.234, false, true},
      {"[U001.500]", 1.234, false, false}}},
    {"protocol 2: malformed readings restore",
     [](TBalanca& b) {
         // A second point, a doubled bracket, a U in the wrong place or twice: each leaves the
         // state as it was. A comma and missing brackets are accepted, so the last three readings
         // count as equal and the third of them is published.
         b.FProtocoloCapturaPeso = 2;
         b.FUtilizaEstabilizacaoBalanca = 1;
     },
     {{"[001.2.34]", 0.0, false, false},
      {"[[001.234]", 0.0, false, false},
      {"[0U01.234]", 0.0, false, false},
      {"[UU001.234]", 0.0, false, false},
      {"[001,234]", 0.0, true, false},
      {"001,234\r\n", 0.0, true, false},
      {"[001,234]", 1.234, true, true}}},
    {"protocol 2: stability by repetition",
     [](TBalanca& b) {
         // Publication and stability are separate steps here: the weight appears on the third
         // reading and becomes stable only on the fifth.
         b.FProtocoloCapturaPeso = 2;
         b.FUtilizaEstabilizacaoBalanca = 0;
         b.FQuantidadeVerificacoesPeso = 1;
     },
     {{"[002.500]", 0.0, false, false},
      {"[002.500]", 0.0, false, false},
      {"[002.500]", 2.5, false, true},
      {"[002.500]", 2.5, false, true},
      {"[002.500]", 2.5, true, true}}},
};

class Decodificacao : public ::testing::TestWithParam<Caso> {
  protected:
    // The number format is global, so it is put back for the tests that follow.
    void TearDown() override { i18n::setNumberFormat({}); }
};

TEST_P(Decodificacao, Leituras) {
    const Caso& c = GetParam();
    // The thousands separator takes the opposite character, so the two never coincide.
    i18n::setNumberFormat({c.separadorDecimal, c.separadorDecimal == ',' ? '.' : ','});
    TBalanca b;
    c.configura(b);
    for (size_t i = 0; i < c.passos.size(); ++i) {
        const Passo& p = c.passos[i];
        b.processarString(p.leitura);
        // Names the reading in a failure message; without it only the case would be known.
        SCOPED_TRACE("reading " + std::to_string(i + 1) + ": " + p.leitura);
        EXPECT_DOUBLE_EQ(b.FPeso, p.peso);
        EXPECT_EQ(b.FPesoEstavel, p.estavel);
        EXPECT_EQ(b.FStringProcessada, p.processada);
    }
}

INSTANTIATE_TEST_SUITE_P(Balanca, Decodificacao, ::testing::ValuesIn(kCasos), [](const auto& info) {
    std::string n;
    // Test names may hold only letters, digits and underscores. Two cases that differ only in
    // punctuation would end up with the same name. The cast is needed because isalnum is undefined
    // for negative values.
    for (const char* p = info.param.nome; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
    return n;
});

TEST(Balanca, StartsEmpty) {
    const TBalanca b;
    EXPECT_EQ(b.FPeso, 0);
    EXPECT_FALSE(b.FStringProcessada);
    EXPECT_EQ(b.FProtocoloCapturaPeso, 0);
    EXPECT_EQ(b.FTamanhoBuffer, 0);
    EXPECT_EQ(b.vSeqPesagemAnterior, 0);
    EXPECT_EQ(b.FStringSerial, "");
}

// Weights that no binary float holds exactly must still repeat as equal.
TEST(Balanca, RepeatedReadingsCompareEqual) {
    TBalanca b;
    padrao(b);
    b.FUtilizaEstabilizacaoBalanca = 0;
    b.FQuantidadeVerificacoesPeso = 1;
    for (const char* leitura : {"000001", "012,345", "099999", "000300"}) {
        b.processarString(std::string(leitura));
        b.processarString(std::string(leitura));
        // Each pair starts with a weight different from the last, which sets the count to 0; the
        // second reading must raise it to 1, which an inexact comparison could miss.
        EXPECT_EQ(b.QuantidadeVezesPesoVerificado, 1) << leitura;
        EXPECT_TRUE(b.FPesoEstavel) << leitura;
    }
}

TEST(Balanca, TakesTheTextOfAVariant) {
    TBalanca b;
    padrao(b);
    b.processarString(db::Value("001234S"));
    EXPECT_DOUBLE_EQ(b.FPeso, 1.234);
    // Only four of the six characters exist, and 2500 with three implied decimals is 2.5.
    b.processarString(db::Value(2500));  // the text "2500" in a 6-character field at position 1
    EXPECT_DOUBLE_EQ(b.FPeso, 2.5);
}

// The number 12 and its blank take three characters from position 2, so the weight is found at 2 +
// 3 = 5 and the position set by padrao is overwritten.
TEST(Balanca, SendingFormMeasuresTheSequenceNumber) {
    TBalanca b;
    padrao(b);
    b.FFormaEnvioPeso = 1;
    b.FPosicaoInicioIndicadorPesagem = 2;
    b.processarString(std::string("#12 001234"));
    EXPECT_EQ(b.FTamanhoIndicadorPesagem, 3);
    EXPECT_EQ(b.FPosicaoInicioPeso, 5);
    EXPECT_EQ(b.vSeqPesagemAnterior, 12);
    EXPECT_EQ(b.FPesoAnterior, 0);
}

// Stream of a scale on TCP: readings of a fixed length after a start character.
class Fluxo : public ::testing::Test {
  protected:
    // Starts with junk in the result, so an empty return proves that the call cleared it.
    std::string le(const std::string& pedaco) {
        std::string r = "lixo";
        b.geraStringLeitura(pedaco, r);
        return r;
    }
    TBalanca b;
};

TEST_F(Fluxo, CutsReadingsAfterTheStartCharacter) {
    b.FCaracterInicioString = 2;
    b.FTamanhoBuffer = 10;
    EXPECT_EQ(le("ab"), "");
    // The literal is split because a hex escape would swallow the digits after it.
    EXPECT_EQ(le("\x02"
                 "12345"),
              "");
    EXPECT_EQ(b.FStringSerial,
              "ab\x02"
              "12345");
    // The noise before the start character and the character itself are dropped. Five characters
    // from the last call and five from this one make up the ten; the rest waits in the buffer.
    EXPECT_EQ(le("67890xyz"), "1234567890");
    EXPECT_EQ(b.FStringSerial, "xyz");
}

TEST_F(Fluxo, QueuedReadingsComeOutOnePerCall) {
    b.FCaracterInicioString = 2;
    b.FTamanhoBuffer = 4;
    EXPECT_EQ(le("\x02"
                 "1111\x02"
                 "2222\x02"
                 "33"),
              "1111");
    // An empty piece adds nothing and only fetches the next complete reading, so a caller can
    // drain the queue this way.
    EXPECT_EQ(le(""), "2222");
    EXPECT_EQ(le(""), "");
    EXPECT_EQ(le("33"), "3333");
}

TEST_F(Fluxo, TheNewestOfThePackedReadingsWeighsAndAnIncompleteOneWaits) {
    b.FCaracterInicioString = 2;
    b.FTamanhoBuffer = 4;
    std::string r = "lixo";
    b.geraUltimaLeitura("x\x02" "1111\x02" "2222\x02" "33", r);
    EXPECT_EQ(r, "2222");
    EXPECT_EQ(b.FStringSerial, "\x02" "33") << "the reading still arriving waits";
    b.geraUltimaLeitura("", r);
    EXPECT_EQ(r, "");
    b.geraUltimaLeitura("33\x02" "44", r);
    EXPECT_EQ(r, "3333");
    // A thousand readings at once: only the newest comes out, and the buffer stays bounded.
    std::string mil;
    // The numbers run from 1000 to 1999, so each has the four digits of the fixed length.
    for (int i = 0; i < 1000; ++i) mil += "\x02" + std::to_string(1000 + i).substr(0, 4);
    // The start character and the 44 of the last step are still waiting and would mix with the new
    // data.
    b.FStringSerial.clear();
    b.geraUltimaLeitura(mil, r);
    EXPECT_EQ(r, "1999");
    EXPECT_TRUE(b.FStringSerial.empty());
}

TEST_F(Fluxo, AWeighingWindowForgetsTheStreamAndTheWeightBeforeIt) {
    padrao(b);
    b.processarString(std::string("001234 E"));
    ASSERT_EQ(b.FPeso, 1.234);
    b.FStringSerial = "\x02" "0012";
    // Must forget both the partial reading and the last weight. Otherwise the refused 00X234 below
    // would fall back on 1.234 and report the weight of the earlier load.
    b.iniciaPesagem();
    EXPECT_TRUE(b.FStringSerial.empty());
    // A rejected reading in the new window gives no weight from before it.
    b.processarString(std::string("00X234 E"));
    EXPECT_EQ(b.FPeso, 0);
}

TEST_F(Fluxo, WithoutFixedLengthReadingsHave25Characters) {
    b.FCaracterInicioString = '*';
    // With FTamanhoBuffer at 0 the length is 25: after 24 characters nothing comes out, and the
    // next one completes the reading.
    const std::string leitura(25, '7');
    EXPECT_EQ(le("*" + leitura.substr(0, 24)), "");
    EXPECT_EQ(le("7"), leitura);
}

// The length of 10 is given because the text contains zero bytes. Both are followed by four
// characters, a full reading, yet code 0 is not taken as a start character.
TEST_F(Fluxo, StartCodeZeroNeverCuts) {
    b.FCaracterInicioString = 0;
    b.FTamanhoBuffer = 4;
    EXPECT_EQ(le(std::string("\0"
                             "1234\0"
                             "5678",
                             10)),
              "");
}

TEST_F(Fluxo, BufferWithoutStartCharacterKeepsItsLast200) {
    b.FCaracterInicioString = 2;
    b.FTamanhoBuffer = 10;
    std::string dados;
    // The running alphabet makes a wrong cut visible: of 250 characters the first 50 must go,
    // which is what substr(50) leaves.
    for (int i = 0; i < 250; ++i) dados += char('a' + i % 26);
    EXPECT_EQ(le(dados), "");
    EXPECT_EQ(b.FStringSerial, dados.substr(50));
}

// A reading longer than what the buffer usually keeps must still be cut.
TEST_F(Fluxo, LongReadingsAreStillCut) {
    // After the first piece the buffer holds 5 + 1 + 250 = 256 characters. Trimming it to the last
    // 200 would throw away the start character, and the reading could no longer be cut when its
    // remaining 50 arrive.
    b.FCaracterInicioString = 2;
    b.FTamanhoBuffer = 300;
    const std::string leitura(300, '5');
    EXPECT_EQ(le("ruido\x02" + leitura.substr(0, 250)), "");
    EXPECT_EQ(le(leitura.substr(250)), leitura);
}

}  // namespace
