// The host status answer of a label printer: the parser over a table of answers, and the
// question asked on a job's connection of a printer on loopback that answers well, badly or not.
#include "platform/print/host_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake_printer.h"
#include "platform/print/print.h"

namespace {

using print::HostStatus;
using print::HostStatusParse;

// Frames one line of the answer as the printer sends it: STX, the fields, ETX, CR LF. The parser
// finds a line by its STX and ETX; the cases without CR LF or with noise between lines must parse
// as well.
std::string Linha(const std::string& campos) {
    return "\x02" + campos + "\x03\r\n";
}
const std::string kL1 = Linha("030,0,0,1245,000,0,0,0,000,0,0,0");
// Counting from 0, head up is field 2, ribbon out field 3 and the labels remaining field 8.
const std::string kL2 = Linha("001,0,0,0,1,2,6,0,00000000,1,000");
const std::string kL3 = Linha("1234,0");

struct Caso {
    const char* nome;
    std::string bytes;
    HostStatusParse esperado;
    HostStatus estado;  // when Complete
};

// Starts from the default state, so a case names just the field that differs. As the whole state
// is compared, a flag read from the wrong field fails the case too.
HostStatus Com(void (*ajusta)(HostStatus&)) {
    HostStatus s;
    ajusta(s);
    return s;
}

TEST(HostStatus, ParsesEveryFlagAndCounterAndRefusesWhatIsNoAnswer) {
    // Incomplete means that more bytes could still finish the answer, Invalid that they could not.
    // So 5000 bytes without an STX are Incomplete, but 200 digits after an STX are Invalid even
    // before an ETX comes. The literals are split after \x02 because a hex escape takes in all the
    // hex digits that follow it: "\x02030" would be one escape.
    const Caso casos[] = {
        {"pronta", kL1 + kL2 + kL3, HostStatusParse::Complete, {}},
        {"sem papel", Linha("030,1,0,1245,000,0,0,0,000,0,0,0") + kL2 + kL3,
         HostStatusParse::Complete, Com([](HostStatus& s) { s.paperOut = true; })},
        {"pausa", Linha("030,0,1,1245,000,0,0,0,000,0,0,0") + kL2 + kL3, HostStatusParse::Complete,
         Com([](HostStatus& s) { s.paused = true; })},
        {"formatos no buffer", Linha("030,0,0,1245,012,0,0,0,000,0,0,0") + kL2 + kL3,
         HostStatusParse::Complete, Com([](HostStatus& s) { s.formatsInBuffer = 12; })},
        {"buffer cheio", Linha("030,0,0,1245,000,1,0,0,000,0,0,0") + kL2 + kL3,
         HostStatusParse::Complete, Com([](HostStatus& s) { s.bufferFull = true; })},
        {"cabeça aberta", kL1 + Linha("001,0,1,0,1,2,6,0,00000000,1,000") + kL3,
         HostStatusParse::Complete, Com([](HostStatus& s) { s.headUp = true; })},
        {"sem fita", kL1 + Linha("001,0,0,1,1,2,6,0,00000000,1,000") + kL3,
         HostStatusParse::Complete, Com([](HostStatus& s) { s.ribbonOut = true; })},
        {"etiquetas restantes", kL1 + Linha("001,0,0,0,1,2,6,0,00000042,1,000") + kL3,
         HostStatusParse::Complete, Com([](HostStatus& s) { s.labelsRemaining = 42; })},
        {"ruído antes e entre as linhas",
         "lixo\r\n" + kL1 + "xx" + kL2 + kL3,
         HostStatusParse::Complete,
         {}},
        {"sem CR LF",
         "\x02"
         "030,0,0,1245,000,0,0,0,000,0,0,0\x03\x02"
         "001,0,0,0,1,2,6,0,00000000,1,000\x03\x02"
         "1234,0\x03",
         HostStatusParse::Complete,
         {}},
        {"nada", "", HostStatusParse::Incomplete, {}},
        {"só a primeira linha", kL1, HostStatusParse::Incomplete, {}},
        {"falta a terceira", kL1 + kL2, HostStatusParse::Incomplete, {}},
        {"meia linha",
         kL1 + "\x02"
               "001,0,0",
         HostStatusParse::Incomplete,
         {}},
        {"lixo sem STX", std::string(5000, 'A'), HostStatusParse::Incomplete, {}},
        {"linha comprida demais sem ETX",
         "\x02" + std::string(200, '0'),
         HostStatusParse::Invalid,
         {}},
        {"linha comprida demais",
         Linha(std::string(200, '0')) + kL2 + kL3,
         HostStatusParse::Invalid,
         {}},
        {"STX dentro da linha",
         "\x02"
         "030,0\x02"
         "1\x03" +
             kL2 + kL3,
         HostStatusParse::Invalid,
         {}},
        {"campo que não é número",
         Linha("030,0,0,1245,0x0,0,0,0,000,0,0,0") + kL2 + kL3,
         HostStatusParse::Invalid,
         {}},
        {"bandeira 2",
         Linha("030,2,0,1245,000,0,0,0,000,0,0,0") + kL2 + kL3,
         HostStatusParse::Invalid,
         {}},
        {"campo vazio",
         Linha("030,,0,1245,000,0,0,0,000,0,0,0") + kL2 + kL3,
         HostStatusParse::Invalid,
         {}},
        {"campos de menos na linha 1",
         Linha("030,0,0,1245") + kL2 + kL3,
         HostStatusParse::Invalid,
         {}},
        {"campos de menos na linha 2",
         kL1 + Linha("001,0,0,0,1") + kL3,
         HostStatusParse::Invalid,
         {}},
        {"linhas vazias", Linha("") + Linha("") + Linha(""), HostStatusParse::Invalid, {}},
        {"número comprido demais",
         kL1 + Linha("001,0,0,0,1,2,6,0,999999999999,1,000") + kL3,
         HostStatusParse::Invalid,
         {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const print::HostStatusResult r = print::parseHostStatus(c.bytes);
        EXPECT_EQ(r.parse, c.esperado);
        if (c.esperado == HostStatusParse::Complete) {
            EXPECT_EQ(r.status, c.estado);
            // Only an upper bound, since the cases differ in noise and line ends; the next test
            // pins the exact count.
            EXPECT_LE(r.consumed, c.bytes.size());
        }
    }
}

TEST(HostStatus, WrittenAnswerReadsBackAndEndsWhereItsLastLineEnds) {
    HostStatus s;
    s.paperOut = s.headUp = true;
    s.formatsInBuffer = 3;
    s.labelsRemaining = 7;
    const std::string texto = print::formatHostStatus(s);
    // The extra STX and text play the start of a further answer. The parser must stop at the end
    // of the first one, so that the caller can keep the bytes after consumed.
    const print::HostStatusResult r = print::parseHostStatus(texto +
                                                             "\x02"
                                                             "resto");
    ASSERT_EQ(r.parse, HostStatusParse::Complete);
    EXPECT_EQ(r.status, s);
    EXPECT_EQ(r.consumed, texto.size());
    EXPECT_TRUE(r.status.trouble());
    EXPECT_FALSE(r.status.idle());
}

// The question on a job's connection, against a printer that answers in each way.
TEST(HostStatus, AskedOnTheJobConnectionOfPrintersThatAnswerWellBadlyOrNot) {
    using Answer = FakePrinter::Answer;
    using Reply = print::Port::Reply;
    // Paper out differs from the default state, so finding it in estado proves that the answer was
    // read and not just reported as Answered.
    HostStatus semPapel;
    semPapel.paperOut = true;
    struct Conversa {
        const char* nome;
        Answer resposta;
        Reply esperada;
    } conversas[] = {
        {"responde", Answer::Status, Reply::Answered},
        {"nunca responde", Answer::None, Reply::Silent},
        {"lixo", Answer::Garbage, Reply::Garbled},
        {"meia resposta", Answer::Half, Reply::Garbled},
        {"um megabyte", Answer::Flood, Reply::Garbled},
    };
    for (const Conversa& c : conversas) {
        SCOPED_TRACE(c.nome);
        FakePrinter impressora;
        impressora.setAnswer(c.resposta, semPapel);
        print::Port porta;
        ASSERT_TRUE(porta.open(impressora.address()).ok());
        ASSERT_TRUE(porta.canAskStatus());
        // The label goes first, so the question travels on a connection that already carries a
        // job.
        ASSERT_TRUE(porta.write("^XA^FDcaixa^FS^XZ\r\n").ok());
        HostStatus estado;
        const auto antes = std::chrono::steady_clock::now();
        EXPECT_EQ(porta.askHostStatus(estado, 300), c.esperada);
        // The limit of 300 ms must hold even while a megabyte is pouring in; the 2 seconds leave
        // room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(2));
        if (c.esperada == Reply::Answered) {
            EXPECT_TRUE(estado.paperOut);
        }
        // The fake printer takes the end of the connection as the end of the job. Without this
        // close, waitJobs would wait out its 20 seconds and fail.
        porta.close();
        ASSERT_TRUE(impressora.waitJobs(1));
        // The request is no part of the label.
        EXPECT_EQ(impressora.jobs()[0], "^XA^FDcaixa^FS^XZ\r\n");
    }
}

TEST(HostStatus, PrinterThatAnswersEveryOtherTimeIsHeardOnTheSecondQuestion) {
    FakePrinter impressora;
    impressora.setAnswer(FakePrinter::Answer::EveryOther, {});
    print::Port porta;
    ASSERT_TRUE(porta.open(impressora.address()).ok());
    HostStatus estado;
    // The fake printer counts requests from 1 and skips the odd ones, so the first question gets
    // nothing. Silence must leave the connection usable for the second.
    EXPECT_EQ(porta.askHostStatus(estado, 200), print::Port::Reply::Silent);
    EXPECT_EQ(porta.askHostStatus(estado, 2000), print::Port::Reply::Answered);
    // Two questions, two requests: askHostStatus does not repeat the request by itself while it
    // waits.
    EXPECT_EQ(impressora.statusRequests(), 2);
}

TEST(HostStatus, FileAndClosedPortsCannotBeAsked) {
    print::Port porta;
    HostStatus estado;
    EXPECT_FALSE(porta.canAskStatus());
    // A port that cannot be asked gives Lost, not Silent, so a caller can tell it from a printer
    // that kept quiet.
    EXPECT_EQ(porta.askHostStatus(estado, 10), print::Port::Reply::Lost);
    // The device opens without error, yet it is no connection that could bring an answer back, so
    // a successful open alone does not mean that the status can be asked.
    ASSERT_TRUE(porta.open("/dev/null").ok());
    EXPECT_FALSE(porta.canAskStatus());
    EXPECT_EQ(porta.askHostStatus(estado, 10), print::Port::Reply::Lost);
}

}  // namespace
