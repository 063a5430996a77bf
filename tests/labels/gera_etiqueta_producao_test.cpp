/*
 * Runs label requests from start to end and checks the printed bytes, the operator's messages and
 * the number of confirmation pauses. A request goes through CriarEtq, which returns a job to wait
 * for; the label lock decides which jobs may overlap. Other tests build the worker directly and
 * call a single step, such as sending a file to a port or a queue, or undoing a reprocessing. The
 * recorded messages, the pause count and the fake printer's jobs add up within a test, so later
 * expectations include what earlier runs left unless a test clears or skips it.
 */
#include "labels/gera_etiqueta_producao.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "../platform/print/cups_fixture.h"
#include "../platform/print/fake_printer.h"
#include "etiqueta_fixture.h"

namespace {

// Each test on the embedded file and on the ERP on PostgreSQL.
class GeraEtiquetaTest : public EtiquetaFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    // The base SetUp asks this before it opens a database, so the parameter settles which
    // connection the whole test uses.
    bool noServidor() const override { return std::string(GetParam()) == "servidor"; }
    void SetUp() override {
        EtiquetaFixture::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the inserts
        // below would go on with no database connected.
        if (IsSkipped()) return;
        erp.exec(
            "insert into korav_pcp__parametro_numero_etiqueta (codigo_empresa, "
            "formato_numero_caixa, imprime_empresa) values (1, '00000000', 1)");
        // The next number drawn is 4521. The eight-digit format prints it as 00004521, followed by
        // 007, which gives the 00004521007 the tests expect.
        erp.exec(
            "update oracle_sequences set last_value = 4520 where name = "
            "'korav_pcp__sq_numero_caixa'");
        // A label that shows the box number and the factory code it was printed with.
        LayoutZpl(125, "SELECT :NUMERO_CAIXA CAIXA, :CODIGO_FABRICA FABRICA FROM DUAL",
                  "<<CAIXA>>/<<FABRICA>>");
    }
    // Runs a request to its end, as the station does.
    void Executar(const TEtiqueta& etq) {
        // The shared pointer keeps the job alive so that its finished flag can be read after the
        // wait. Tests that expect an operator message come through here too, so the wait has to
        // let the dialog run.
        std::shared_ptr<TProcessoEtiqueta> job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
        job->Aguardar();
        EXPECT_TRUE(job->FprocessoTerminado);
    }
    // A fresh printer for each test, so its job and connection counts start at zero.
    FakePrinter impressora;
};

INSTANTIATE_TEST_SUITE_P(Bancos, GeraEtiquetaTest, ::testing::Values("arquivo", "servidor"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(GeraEtiquetaTest, FirstLabelKeepsTheRequestersBoxNumberEveryOtherGetsANewOne) {
    TEtiqueta etq = Pedido(125, impressora.address());
    etq.qtdEtiquetas = 3;
    // The request's code 99 goes only with the label that keeps the request's box number. Labels 2
    // and 3 draw 4521 and 4522 and show the production line's code 7 instead.
    etq.codigoFabricaCodBar = "99";
    Executar(etq);
    ASSERT_TRUE(impressora.waitJobs(3));
    EXPECT_EQ(impressora.jobs(), (std::vector<std::string>{"000123/99\r\n", "00004521007/7\r\n",
                                                           "00004522007/7\r\n"}));
    EXPECT_EQ(pausas, 3) << "one confirmation pause per printed label";
    EXPECT_TRUE(mensagens.empty());
}

// A printer sink (a benchmark, a soak) shortens the pause; anything that is not a number of
// milliseconds keeps the 800 ms a real printer needs.
TEST(PausaConfirmacaoTest, SettingOrTheDefault) {
    // A null valor stands for an unset variable. Zero is a real setting and means no pause, blanks
    // around a number are accepted, and a negative number falls back to 800.
    const struct {
        const char* valor;
        long ms;
    } casos[] = {{nullptr, 800}, {"0", 0},     {"30", 30}, {" 1200 ", 1200},
                 {"-5", 800},    {"abc", 800}, {"", 800}};
    for (const auto& c : casos) {
        if (c.valor)
            ::setenv("KORAV_PRINT_LABEL_PAUSE_MS", c.valor, 1);
        else
            ::unsetenv("KORAV_PRINT_LABEL_PAUSE_MS");
        // There is no settings reload in this loop: the pause is expected to follow the variable
        // as it stands at each call.
        EXPECT_EQ(TGeraEtiquetaTesteira::PausaConfirmacao().count(), c.ms)
            << (c.valor ? c.valor : "(unset)");
    }
    ::unsetenv("KORAV_PRINT_LABEL_PAUSE_MS");
}

TEST_P(GeraEtiquetaTest, BoxNumberCases) {
    // The requests carry no factory code of their own, so a kept number prints nothing after the
    // slash. Only the case that draws a new number shows the line's 7.
    struct Caso {
        std::string numero;
        int quantidade;
        std::vector<std::string> etiquetas;
    } casos[] = {
        {"", 1, {"00004521007/7\r\n"}},                 // a fresh number from the first label
        {"isento", 2, {"isento/\r\n", "isento/\r\n"}},  // never replaced, in any case
        {"000123", 0, {"000123/\r\n"}},                 // zero or less prints one
        {"000123", -2, {"000123/\r\n"}},
    };
    // The printer keeps the jobs of earlier cases, so total marks where the current case begins:
    // it is 3 before the third case, after 1 + 2 labels.
    size_t total = 0;
    for (const Caso& c : casos) {
        TEtiqueta etq = Pedido(125, impressora.address());
        etq.numeroCaixa = c.numero;
        etq.qtdEtiquetas = c.quantidade;
        Executar(etq);
        ASSERT_TRUE(impressora.waitJobs(total + c.etiquetas.size()));
        std::vector<std::string> jobs = impressora.jobs();
        // The ASSERT above guarantees at least total jobs, which keeps the start of this slice
        // inside the vector.
        EXPECT_EQ(std::vector<std::string>(jobs.begin() + long(total), jobs.end()), c.etiquetas)
            << c.numero << " x" << c.quantidade;
        total += c.etiquetas.size();
    }
}

TEST_P(GeraEtiquetaTest, FactoryCodeThatIsNoNumberPrintsAnEmptyBoxNumber) {
    // A1 cannot become the numeric tail of a box number, so the number comes out empty, yet the
    // label is still printed with the code itself.
    erp.exec("update korav_pcp__linha_producao set codigo_fabrica = 'A1'");
    TEtiqueta etq = Pedido(125, impressora.address());
    etq.numeroCaixa = "";
    Executar(etq);
    ASSERT_TRUE(impressora.waitJobs(1));
    EXPECT_EQ(impressora.jobs()[0], "/A1\r\n");
}

TEST_P(GeraEtiquetaTest, SecondaryLayoutOnlyAfterAPrintedPrimaryAndNoPauseForAFailedLabel) {
    LayoutZpl(126, "SELECT :NUMERO_CAIXA CAIXA FROM DUAL", "2:<<CAIXA>>");
    TEtiqueta etq = Pedido(125, impressora.address());
    etq.idLayoutImpressaoSecundaria = 126;
    Executar(etq);
    ASSERT_TRUE(impressora.waitJobs(2));
    // Both layouts show the same box number, and the pair costs one pause: the secondary belongs
    // to the same label.
    EXPECT_EQ(impressora.jobs(), (std::vector<std::string>{"000123/\r\n", "2:000123\r\n"}));
    EXPECT_EQ(pausas, 1);

    // The primary fails at the port: its message, no secondary, no pause.
    const std::string recusa = "tcp://127.0.0.1:" + std::to_string(FakePrinter::refusingPort());
    etq.portaImpressora = recusa;
    // Two labels give two messages, so a port failure does not end the run, unlike a missing
    // layout. The pause count stays at the 1 of the first run.
    etq.qtdEtiquetas = 2;
    Executar(etq);
    EXPECT_EQ(pausas, 1);
    EXPECT_EQ(mensagens,
              (std::vector<MensagemVista>(
                  2, {"Problemas ao abrir a porta " + recusa + " da impressora !", 20, true})));

    // Nothing to print: the confirmation pause all the same.
    etq.imprimeTesteira = false;
    etq.qtdEtiquetas = 1;
    Executar(etq);
    EXPECT_EQ(pausas, 2);
    EXPECT_EQ(impressora.connections(), 2);

    // The secondary step is called directly here. Ids of 0, 0.7 and -3 name no layout to print,
    // and that counts as success, so a label without a secondary is not taken for a failed one.
    TGeraEtiquetaTesteira w(etq, false);
    for (double secundaria : {0.0, 0.7, -3.0}) {
        w.etiqueta.idLayoutImpressaoSecundaria = secundaria;
        EXPECT_TRUE(w.ImprimirEtiqueta(true)) << secundaria;
    }
}

TEST_P(GeraEtiquetaTest, MissingLayoutEndsTheRun) {
    TEtiqueta etq = Pedido(999, impressora.address());
    // Three labels are asked for but one message appears: the missing layout stops the run at the
    // first label, before a pause or a connection.
    etq.qtdEtiquetas = 3;
    Executar(etq);
    EXPECT_EQ(mensagens, (std::vector<MensagemVista>{
                             {"Verifique a existência do Layout Informado(999)!", 20, true}}));
    EXPECT_EQ(pausas, 0);
    EXPECT_EQ(impressora.connections(), 0);
    EXPECT_TRUE(SecaoCriticaEtiqueta().TryAcquire()) << "the label lock is free again";
    // The successful TryAcquire took the lock, so it has to be given back or later port runs would
    // wait for it.
    SecaoCriticaEtiqueta().Release();
}

// Port runs print one after the other; a spooled run does not wait for them.
// The unload waits on the UI thread for every run, while a run shows its operator message
// through that same thread: the wait serves the message instead of blocking it.
TEST_P(GeraEtiquetaTest, WaitingForEveryRunServesTheirOperatorMessages) {
    TEtiqueta etq = Pedido(999, impressora.address());
    // Both are port runs, so the second can show its message only after the first gives the lock
    // back. A wait that blocked the UI thread would leave the first message unanswered until the
    // 30 seconds ran out.
    std::shared_ptr<TProcessoEtiqueta> a = TGeraEtiquetaTesteira::CriarEtq(etq, false);
    std::shared_ptr<TProcessoEtiqueta> b = TGeraEtiquetaTesteira::CriarEtq(etq, false);

    EXPECT_TRUE(TGeraEtiquetaTesteira::AguardarTodos(std::chrono::seconds(30)));
    EXPECT_EQ(TGeraEtiquetaTesteira::EmExecucao(), 0);
    EXPECT_TRUE(a->FprocessoTerminado && b->FprocessoTerminado);
    EXPECT_EQ(mensagens.size(), 2u);
}

TEST_P(GeraEtiquetaTest, LabelLockSerialisesPortRunsOnly) {
    TEtiqueta bloqueia = Pedido(999, impressora.address());  // stops at the operator's message
    TEtiqueta porta2 = Pedido(125, porta("porta2"));
    TEtiqueta spool = Pedido(125, porta("spool"));
    spool.usaSpoolImpressora = true;

    std::shared_ptr<TProcessoEtiqueta> segundo, terceiro;
    // Both flags start at the value that fails the test, so a timer that did not get to its check
    // cannot pass for a success.
    bool porta2AntesDaMensagem = true, spoolAntesDaMensagem = false;
    bool segurando = true;
    // This hook replaces the fixture's, so messages are not recorded in this test.
    ui::setModalHook([&](QDialog& d) {
        auto& f = dynamic_cast<TF_MensagemPadrao&>(d);
        if (!segurando) return f.btnOk->click();
        // Cleared before the other runs start, so that a later dialog is simply answered.
        segurando = false;
        // The first run holds the lock while its message is open: start the others now.
        segundo = TGeraEtiquetaTesteira::CriarEtq(porta2, false);
        terceiro = TGeraEtiquetaTesteira::CriarEtq(spool, false);
        // A timer, not a wait, so that events go on being served while the message stays open. It
        // belongs to the dialog and is destroyed with it.
        auto* t = new QTimer(&f);
        QObject::connect(t, &QTimer::timeout, [&, t] {
            if (!terceiro->FprocessoTerminado) return;
            t->stop();
            // Both files are looked at before the click, while the first run still holds the lock.
            // After the click the port run could print and the answer would mean nothing.
            porta2AntesDaMensagem = std::filesystem::exists(porta("porta2"));
            spoolAntesDaMensagem = std::filesystem::exists(porta("spool"));
            f.btnOk->click();
        });
        t->start(5);
    });
    Executar(bloqueia);
    // Stays null if the first run showed no message; the ASSERT stops the test before the pointer
    // is used.
    ASSERT_TRUE(segundo);
    segundo->Aguardar();
    EXPECT_TRUE(spoolAntesDaMensagem) << "the spooled run printed while the lock was held";
    EXPECT_FALSE(porta2AntesDaMensagem) << "the port run waited for the lock";
    EXPECT_EQ(LerArquivo(porta("porta2")), "000123/\r\n");
}

class SaidaArquivoTest : public EtiquetaFixture {
  protected:
    std::string Arquivo(const std::string& bytes) {
        const std::string a = porta("etiqueta");
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before its path is returned. Each call overwrites the same file.
        std::ofstream(a, std::ios::binary) << bytes;
        return a;
    }
};

TEST_F(SaidaArquivoTest, PortGetsTheLinesJoinedInTheCodePageWithCrLf) {
    TGeraEtiquetaTesteira w(TEtiqueta{}, false);
    const std::string saida = porta("LPT1");
    // The result is inverted: false is success and true is failure. Both kinds of line break are
    // removed, one CR LF is added at the end, and the byte E7 passes unchanged.
    EXPECT_FALSE(w.ImprimirArquivoPorta(Arquivo("^XA\r\n^FDPe\xE7"
                                                "as^FS\n^XZ\r\n"),
                                        saida));
    EXPECT_EQ(LerArquivo(saida),
              "^XA^FDPe\xE7"
              "as^FS^XZ\r\n");

    FakePrinter impressora;
    EXPECT_FALSE(w.ImprimirArquivoPorta(Arquivo("A\r\nB\r\nC"), impressora.address()));
    ASSERT_TRUE(impressora.waitJobs(1));
    EXPECT_EQ(impressora.jobs()[0], "ABC\r\n");

    // A missing file fails without a message, while a file of line breaks alone succeeds without
    // opening the port.
    EXPECT_TRUE(w.ImprimirArquivoPorta(porta("nao-existe"), saida));
    EXPECT_FALSE(w.ImprimirArquivoPorta(Arquivo("\r\n\r\n"), porta("vazio"))) << "nothing to send";
    EXPECT_FALSE(std::filesystem::exists(porta("vazio")));
    EXPECT_TRUE(mensagens.empty());
}

TEST_F(SaidaArquivoTest, PortFailuresShowTheirStage) {
    FakePrinter reseta(FakePrinter::Mode::ResetAtEnd);
    const std::string semPasta = porta("nada/LPT1");
    struct Caso {
        std::string porta, mensagem;
    } casos[] = {
        {semPasta, "Problemas ao abrir a porta " + semPasta + " da impressora !"},
        {"/dev/full", "Problemas ao enviar dados para a impressora !"},
        {reseta.address(), "Problemas ao fechar a conexão com a impressora !"},
        {"tcp://h:x", "Problemas ao abrir conexão com a porta tcp://h:x da impressora !"},
    };
    for (const Caso& c : casos) {
        // Messages add up across cases, and the comparison below expects just this case's one.
        mensagens.clear();
        TGeraEtiquetaTesteira w(TEtiqueta{}, false);
        EXPECT_TRUE(w.ImprimirArquivoPorta(Arquivo("^XA^XZ"), c.porta)) << c.porta;
        EXPECT_EQ(mensagens, (std::vector<MensagemVista>{{c.mensagem, 20, true}})) << c.porta;
    }
}

TEST_F(SaidaArquivoTest, UnreadableFileFailsWithItsMessage) {
    const std::string pasta = porta("pasta");
    std::filesystem::create_directory(pasta);
    TGeraEtiquetaTesteira w(TEtiqueta{}, false);
    // A folder is no label file: failure without a message.
    EXPECT_TRUE(w.ImprimirArquivoPorta(pasta, porta("LPT1")));
    EXPECT_TRUE(mensagens.empty());
    // A file that opens but cannot be read (reading this process's memory at address 0).
    const std::string a = "/proc/self/mem";
    EXPECT_TRUE(w.ImprimirArquivoPorta(a, porta("LPT1")));
    EXPECT_EQ(mensagens,
              (std::vector<MensagemVista>{
                  {"Problemas ao ler o arquivo de impressão \"" + a + "\"!", 20, true}}));
    // Both calls above name this port, so the check covers the folder as well as the unreadable
    // file.
    EXPECT_FALSE(std::filesystem::exists(porta("LPT1"))) << "nothing was read: nothing to send";
}

TEST_F(SaidaArquivoTest, SpoolerRoads) {
    CupsServer* cups = nullptr;
    KORAV_USE_CUPS(cups);
    TGeraEtiquetaTesteira w(TEtiqueta{}, false);

    // GENERIC: the joined text as one raw job, in UTF-8, without a line break.
    size_t antes = cups->generic.jobs().size();
    // The road decides the encoding: the byte E7, kept as it is on a port, reaches this queue as
    // the UTF-8 pair C3 A7.
    EXPECT_FALSE(w.ImprimirArquivoPorta(Arquivo("^XA\r\n^FDPe\xE7"
                                                "as^XZ"),
                                        "GENERIC"));
    ASSERT_TRUE(cups->generic.waitJobs(antes + 1));
    EXPECT_EQ(cups->generic.jobs().back(),
              "^XA^FDPe\xC3\xA7"
              "as^XZ");

    // PRN: the driver's text job on the current printer (GENERIC made it current).
    EXPECT_FALSE(w.ImprimirArquivoPorta(Arquivo("A\nB"), "PRN"));
    ASSERT_TRUE(cups->generic.waitJobs(antes + 2));
    EXPECT_EQ(cups->generic.jobs().back(), "AB\r\n");

    // The spooled file keeps its bytes; "" is the current printer.
    print::setCurrentPrinter("");
    antes = cups->etiquetas.jobs().size();
    const std::string bytes =
        "LINHA 1\r\nPe\xE7"
        "as\r\n";
    // Here success is 0 and a failure is an error code, unlike the boolean of
    // ImprimirArquivoPorta.
    EXPECT_EQ(w.ImprimirArquivoSpool(Arquivo(bytes), ""), 0);
    ASSERT_TRUE(cups->etiquetas.waitJobs(antes + 1));
    EXPECT_EQ(cups->etiquetas.jobs().back(), bytes);
    EXPECT_TRUE(mensagens.empty());

    // ENOENT is 2, the technical code shown at the end of the first message below.
    EXPECT_EQ(w.ImprimirArquivoSpool(porta("sumiu"), "Etiquetas"), ENOENT);
    // A queue name that is not installed is an error on this road; EnviarSpoolRaw would turn to
    // the current printer instead.
    EXPECT_NE(w.ImprimirArquivoSpool(Arquivo("x"), "Nao-Instalada"), 0);
    EXPECT_EQ(mensagens,
              (std::vector<MensagemVista>{
                  {"Problemas ao transferir dados da impressão para fila de Impressão!\r\rCódigo "
                   "Técnico do Erro => 2",
                   9, true},
                  {"Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale "
                   "uma ou use impressão diretamente para porta da Impressora selecionando por "
                   "exemplo a porta \"LPT1\"!",
                   9, true}}));
}

TEST_P(GeraEtiquetaTest, CancellationUndoesTheReprocessingInOneCommit) {
    TEtiqueta etq = Pedido(125, impressora.address());
    // Built before Reprocessamento marks the request, so this worker holds one that is not a
    // reprocessing, although the rows exist by the time it cancels.
    TGeraEtiquetaTesteira semReprocesso(etq, false);
    Reprocessamento(etq);
    semReprocesso.CancelarEtiqueta();
    EXPECT_EQ(EstadoReprocessamento(), "1/1/4") << "not a reprocessing: nothing runs";

    TGeraEtiquetaTesteira w(etq, false);
    w.CancelarEtiqueta();
    // Reads as both flags cleared and three of the four movements left. The closed transaction
    // checked next shows the undo did not stay pending.
    EXPECT_EQ(EstadoReprocessamento(), "0/0/3") << "the latest movement of today only";
    EXPECT_FALSE(database.inTransaction());
    db::Query q("Data_Base");
    // Movement 9 has the highest id but yesterday's date. An undo that went by id alone would have
    // removed it and left a maximum of 3.
    q.setSql(
        "select min(id_conta_corrente_lote) A, max(id_conta_corrente_lote) B from "
        "korav_pcp.conta_corrente_lote");
    q.open();
    EXPECT_EQ(q.fieldByName("A").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("B").asInteger(), 9);
}

}  // namespace
