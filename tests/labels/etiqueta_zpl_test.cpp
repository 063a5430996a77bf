/*
 * Checks the road from a label layout to the bytes a printer receives. A row's values are filled
 * into a template, a parameter list feeds the layout's statement, and the finished text goes to a
 * port, a socket or a print queue. The database tests put a layout in the fixture's ERP, print it
 * to a file in the private temporary folder or to a fake printer, and compare the exact bytes.
 * Expected failures arrive as exceptions, which small helpers turn into their message text.
 * Changed settings, working directory and current printer outlive a single call, so the order of
 * steps matters where a test touches them.
 */
#include "labels/etiqueta_zpl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "../platform/print/cups_fixture.h"
#include "../platform/print/fake_printer.h"
#include "etiqueta_fixture.h"
#include "frame/funcoes.h"
#include "labels/preenche_zpl.h"

namespace {

// One row into a layout: placeholders as written, replaced ignoring case, column by column on the
// text the earlier columns left; UNICODE values decoded from UTF-16 hex up to the first bad pair.
TEST(PreencheEtiqueta, FillsColumnByColumn) {
    // Column order matters. With A holding <<B>>, filling A and then B gives x; with B first, the
    // B that A brings in comes too late and stays. Hex is read low byte first: 4300 is C and E700
    // is ç. In 41004200G0430043 the pair G0 ends the decoding after AB.
    const struct {
        const char* modelo;
        std::vector<TColunaEtiqueta> colunas;
        const char* etiqueta;
    } casos[] = {
        {"^FD<<CAIXA>>^FS", {{"CAIXA", "00004521"}}, "^FD00004521^FS"},
        {"<<caixa>>/<<CAIXA>>", {{"CAIXA", "7"}}, "7/7"},
        {"<<caixa>>", {{"CAIXA", "7"}}, "<<caixa>>"},
        {"<<UNICODE NOME>>|<<NOME>>", {{"NOME", "4300E700"}}, "C\xC3\xA7|4300E700"},
        {"<<UNICODE NOME>>", {{"NOME", "41004200G0430043"}}, "AB"},
        {"<<A>>", {{"A", "<<B>>"}, {"B", "x"}}, "x"},
        {"<<B>><<A>>", {{"B", "1"}, {"A", "<<B>>"}}, "1<<B>>"},
        {"sem campos", {}, "sem campos"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(PreencheEtiqueta(c.modelo, c.colunas), c.etiqueta) << c.modelo;
}

// Add returns the index of the new entry and keeps a repeated name as an entry of its own. The
// second PESO therefore gets index 2, while a lookup still reaches the 12.5 at index 0.
TEST(TParametrosEtiquetaListTest, AddGetAndLookupIgnoringCase) {
    TParametrosEtiquetaList lista;
    EXPECT_EQ(lista.Add("peso", ftFloat, db::Value(12.5)), 0);
    // This overload takes ownership, so p is empty after the move and the entry can be reached
    // only through the list.
    auto p = std::make_unique<TParametrosEtiqueta>();
    p->nome = "Número_Caixa";
    p->tipoDados = ftString;
    p->valor = db::Value("000123");
    EXPECT_EQ(lista.Add(std::move(p)), 1);
    EXPECT_EQ(lista.Add("PESO", ftFloat, db::Value(99.0)), 2);

    EXPECT_EQ(lista.Count(), 3);
    EXPECT_EQ(lista.Get(1)->nome, "Número_Caixa");
    // With three entries, 3 is the first index out of range and throws, whereas an unknown name
    // gives a null pointer that the caller has to test for.
    EXPECT_THROW(lista.Get(3), std::out_of_range);
    EXPECT_EQ(lista.GetParam("PESO"), lista.Get(0)) << "the first of duplicate names";
    EXPECT_EQ(lista.GetParam("NÚMERO_CAIXA"), lista.Get(1)) << "locale-aware upper case";
    EXPECT_EQ(lista.GetParam("TARA"), nullptr);
}

class ImprimirLayoutTest : public EtiquetaFixture {
  protected:
    // The station's scale parametrization with its printer resolution code (SQL: '2', NULL...).
    void Resolucao(const std::string& codigo) {
        // The station name must equal the ClientName that SetUp exports, or the row would belong
        // to another station. The code is spliced in as SQL, so the caller supplies the quotes.
        erp.exec(
            "insert into korav_pcp__parametro_balanca (id_parametro_balanca, codigo_empresa, "
            "estacao, resolucao_impressora_zebra) values (1, 1, 'ESTACAO-TESTE', " +
            codigo + ")");
    }
    // An empty resolucao leaves the choice to the station's row, and an empty sqlFixa leaves the
    // layout's own statement in force.
    bool Imprimir(const std::string& porta, const std::string& resolucao = "",
                  const std::string& sqlFixa = "") {
        return lista.ImprimirLayout(porta, sqlFixa, resolucao, 125);
    }
    // An empty result means only that nothing was thrown; the boolean that Imprimir returns is
    // dropped here.
    std::string Erro(const std::string& porta, const std::string& resolucao = "") {
        try {
            Imprimir(porta, resolucao);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    TParametrosEtiquetaList lista;
};

TEST_F(ImprimirLayoutTest, ResolutionCodeChoosesTheZplText) {
    LayoutZpl(125, "SELECT :NUMERO_CAIXA NUMERO_CAIXA FROM DUAL", "203:<<NUMERO_CAIXA>>",
              "300:<<NUMERO_CAIXA>>", "600:<<NUMERO_CAIXA>>");
    lista.Add("NUMERO_CAIXA", ftString, db::Value("000123"));
    const std::string p = porta("LPT1");

    // No parametrization for the station: 203 dpi.
    EXPECT_TRUE(Imprimir(p));
    // The line break is not in the layout: it is added on the way to the port. Comparing the whole
    // file at each step also shows that a new print replaces the earlier content.
    EXPECT_EQ(LerArquivo(p), "203:000123\r\n");

    Resolucao("'2'");
    EXPECT_TRUE(Imprimir(p));
    EXPECT_EQ(LerArquivo(p), "300:000123\r\n");
    EXPECT_TRUE(Imprimir(p, "3")) << "the override wins";
    EXPECT_EQ(LerArquivo(p), "600:000123\r\n");

    // A code that names no resolution passes the checks and sends nothing.
    for (const char* codigo : {"NULL", "'9'"}) {
        erp.exec("update korav_pcp__parametro_balanca set resolucao_impressora_zebra = " +
                 std::string(codigo));
        // The file left by the previous print has to go first, or its existence would hide that
        // this call sent nothing.
        std::filesystem::remove(p);
        EXPECT_TRUE(Imprimir(p)) << codigo;
        EXPECT_FALSE(std::filesystem::exists(p)) << codigo;
    }
}

// Each step mends what the previous check complained about, so the next check in line is the one
// that answers.
TEST_F(ImprimirLayoutTest, ChecksInOrder) {
    const std::string p = porta("LPT1");
    EXPECT_EQ(Erro(p), "Layout Etiqueta (125) não localizado. Por favor verifique.");

    // The row gives no ativo and is still found once novo_layout becomes 1, so the later messages
    // concern its content.
    erp.exec(
        "insert into korav_ven__layout_exp (id_layout_exp, sql, novo_layout, layout_etiqueta) "
        "values (125, 'SELECT 1 X FROM DUAL', 0, 'A')");
    EXPECT_EQ(Erro(p), "Layout Etiqueta (125) não localizado. Por favor verifique.")
        << "a field-based layout is not the engine's";

    // Blanks and line feeds alone count as an empty statement.
    erp.exec("update korav_ven__layout_exp set novo_layout = 1, sql = '  \n '");
    EXPECT_EQ(Erro(p),
              "O campo Comando SQL do Layout Etiqueta (125) está vazio. Por favor verifique.");

    // The 203 dpi text is a single blank and the other two were not given in the insert. Both
    // forms count as empty, and the message names the resolution asked for.
    erp.exec(
        "update korav_ven__layout_exp set sql = 'SELECT 1 X FROM DUAL', layout_etiqueta = ' '");
    EXPECT_EQ(
        Erro(p),
        "O campo Código ZPL 203 dpi do Layout Etiqueta (125) está vazio. Por favor verifique.");
    EXPECT_EQ(
        Erro(p, "2"),
        "O campo Código ZPL 300 dpi do Layout Etiqueta (125) está vazio. Por favor verifique.");
    EXPECT_EQ(
        Erro(p, "3"),
        "O campo Código ZPL 600 dpi do Layout Etiqueta (125) está vazio. Por favor verifique.");
    EXPECT_FALSE(std::filesystem::exists(p));
}

TEST_F(ImprimirLayoutTest, EveryParameterOfTheStatementMustBeDeclared) {
    // Parameter names match in any case: :peso finds PESO, and the missing :xyz is reported in
    // upper case.
    LayoutZpl(125, "SELECT :peso PESO, :xyz X FROM DUAL", "<<PESO>>");
    lista.Add("PESO", ftFloat, db::Value(12.5));
    lista.Add("TARA", ftFloat, db::Value(1.0));  // unused entries are ignored
    const std::string p = porta("LPT1");
    EXPECT_EQ(Erro(p),
              "Parâmetro (XYZ) informado no SQL do Layout de Etiqueta (125) não previsto na "
              "Rotina de Impressão");
    EXPECT_FALSE(std::filesystem::exists(p)) << "nothing runs before the check";

    // The request's statement replaces the layout's, and is checked instead.
    EXPECT_TRUE(Imprimir(p, "", "SELECT :PESO * 2 PESO FROM DUAL"));
    EXPECT_EQ(LerArquivo(p), "25\r\n");
}

TEST_F(ImprimirLayoutTest, ValueThatDoesNotTakeItsTypeFailsTheBinding) {
    LayoutZpl(125, "SELECT :PESO PESO FROM DUAL", "<<PESO>>");
    // The 6 in the message is the number of ftFloat. The text doze cannot become a float, so the
    // failure comes at binding.
    lista.Add("PESO", ftFloat, db::Value("doze"));
    EXPECT_EQ(Erro(porta("LPT1")),
              "Atenção Problemas no parâmetro PESO com valor doze e tipo de dados 6");
    // Here the value is a good number and the type is the one at fault. Catching EEtiqueta alone
    // pins down the exception's type, which the broader catch in Erro would not.
    TParametrosEtiquetaList outra;
    outra.Add("PESO", 42, db::Value(1.0));
    try {
        outra.ImprimirLayout(porta("LPT1"), "", "", 125);
        FAIL();
    } catch (const EEtiqueta& e) {
        EXPECT_STREQ(e.what(),
                     "Atenção Problemas no parâmetro PESO com valor 1 e tipo de dados 42");
    }
}

TEST_F(ImprimirLayoutTest, PlaceholderRules) {
    // The row carries its own literals, so one print covers all the rules. In U2 the pair of bytes
    // 4F00 gives O and the lone 6 has no partner; in U3 the very first pair is bad, so nothing is
    // decoded.
    LayoutZpl(125,
              "SELECT :PESO PESO, '<<B>>' A, 'bê' B, '4F006C00E100' U1, '4F006' U2, 'x4F00' U3 "
              "FROM DUAL",
              "^FD<<PESO>>|<<peso>>|<<Peso>>^FS\n"
              "^FD<<A>>^FS\n"
              "^FD<<UNICODE U1>>|<<unicode u1>>|<<UNICODE U2>>|<<UNICODE U3>>^FS\n"
              "^FD<<NAO_HA>>^FS");
    lista.Add("PESO", ftFloat, db::Value(12.0));
    const std::string p = porta("LPT1");
    ASSERT_TRUE(Imprimir(p));
    EXPECT_EQ(LerArquivo(p),
              "^FD12|12|12^FS\n"        // present as written: every case replaced
              "^FDbê^FS\n"              // a value holding a later column's placeholder
              "^FDOlá|Olá|O|^FS\n"      // UTF-16 hex; an odd digit dropped; bad hex: nothing
              "^FD<<NAO_HA>>^FS\r\n");  // no such column: left as it is

    // Only a lower-case placeholder: the presence test fails and nothing is filled.
    erp.exec("update korav_ven__layout_exp set layout_etiqueta = '<<peso>>'");
    ASSERT_TRUE(Imprimir(p));
    EXPECT_EQ(LerArquivo(p), "<<peso>>\r\n");
}

TEST_F(ImprimirLayoutTest, OneLabelPerRowEachStampingTheLayout) {
    LayoutZpl(125, "SELECT 1 N FROM DUAL UNION ALL SELECT 2 FROM DUAL UNION ALL SELECT 3 FROM DUAL",
              "^XA<<N>>^XZ");
    // Each row goes out as a job over its own connection, which is why three rows give three jobs
    // here and a connection count of 3 below.
    FakePrinter impressora;
    ASSERT_TRUE(Imprimir(impressora.address()));
    ASSERT_TRUE(impressora.waitJobs(3));
    EXPECT_EQ(impressora.jobs(),
              (std::vector<std::string>{"^XA1^XZ\r\n", "^XA2^XZ\r\n", "^XA3^XZ\r\n"}));
    // The insert in LayoutZpl leaves data_utilizacao out, so a value found here was written by the
    // print.
    db::Query q("Data_Base");
    q.setSql("select data_utilizacao from korav_ven.layout_exp where id_layout_exp = 125");
    q.open();
    EXPECT_FALSE(q.fieldByName("data_utilizacao").isNull());

    // No row: nothing printed, still a success.
    erp.exec("update korav_ven__layout_exp set sql = 'SELECT 1 N FROM DUAL WHERE 1 = 0'");
    EXPECT_TRUE(Imprimir(impressora.address()));
    // Counting connections rather than jobs also catches a connection opened without sending
    // anything.
    EXPECT_EQ(impressora.connections(), 3);
}

class EnviarImpressoraTest : public EtiquetaFixture {
  protected:
    // Only EEtiqueta is caught: an exception of another kind leaves the helper and fails the test.
    std::string Erro(const std::string& texto, const std::string& p) {
        try {
            EnviarImpressora(texto, p);
        } catch (const EEtiqueta& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(EnviarImpressoraTest, PortGetsUtf8AndCrLfAndABlankTextOpensNothing) {
    const std::string p = porta("COM9");
    EnviarImpressora(" \r\n\t \n", p);
    EXPECT_FALSE(std::filesystem::exists(p));
    EnviarImpressora("^FDPeças^FS", p);
    // The literal is split because the a of "as" is a hex digit and would be taken into the \xA7
    // escape.
    EXPECT_EQ(LerArquivo(p),
              "^FDPe\xC3\xA7"
              "as^FS\r\n");

    // Windows port names go through the port map of the settings.
    ::setenv("KORAV_PORTS_LPT2", p.c_str(), 1);
    // The reload makes the settings take up the variable just set. The second one, after the
    // variable is removed, keeps the mapping from reaching later tests.
    settings::reload();
    EnviarImpressora("LPT2", "LPT2");
    EXPECT_EQ(LerArquivo(p), "LPT2\r\n");
    ::unsetenv("KORAV_PORTS_LPT2");
    settings::reload();

    // Only TSPRN as written is the driver's: in lower case it is a file of that name.
    const auto antes = std::filesystem::current_path();
    // A bare name resolves against the working directory, so the test moves into its own folder.
    // It moves back because TearDown deletes that folder.
    std::filesystem::current_path(dir);
    EnviarImpressora("x", "tsprn");
    std::filesystem::current_path(antes);
    EXPECT_EQ(LerArquivo(porta("tsprn")), "x\r\n");
}

TEST_F(EnviarImpressoraTest, EachStageHasItsMessage) {
    // Each port breaks at a different stage: a missing folder or a refused connection at the
    // opening, /dev/full at the write, a reset at the close, and an address without a host before
    // there is anything to connect to.
    FakePrinter reseta(FakePrinter::Mode::ResetAtEnd);
    const std::string semPasta = porta("nada/LPT1");
    const std::string recusa = "tcp://127.0.0.1:" + std::to_string(FakePrinter::refusingPort());
    struct Caso {
        std::string porta, mensagem;
    } casos[] = {
        {semPasta, "Problemas ao abrir a porta " + semPasta + " da impressora !"},
        {recusa, "Problemas ao abrir a porta " + recusa + " da impressora !"},
        {"/dev/full", "Problemas ao enviar dados para a impressora !"},
        {reseta.address(), "Problemas ao fechar a conexão com a impressora !"},
        {"tcp://:9100", "Problemas ao abrir conexão com a porta tcp://:9100 da impressora !"},
    };
    for (const Caso& c : casos) EXPECT_EQ(Erro("^XA^XZ", c.porta), c.mensagem) << c.porta;
}

TEST_F(EnviarImpressoraTest, GenericIsARawJobOnTheGenericPrinter) {
    CupsServer* cups = nullptr;
    KORAV_USE_CUPS(cups);
    // The queue may already hold jobs from other tests, so the wait is for one more than the count
    // taken here.
    const size_t antes = cups->generic.jobs().size();
    EnviarImpressora("^XA^FDPeças^XZ", "generic");
    ASSERT_TRUE(cups->generic.waitJobs(antes + 1));
    EXPECT_EQ(cups->generic.jobs().back(),
              "^XA^FDPe\xC3\xA7"
              "as^XZ")
        << "UTF-8, nothing added";
    EXPECT_EQ(print::currentPrinter(), "Zebra-Generic-ZPL") << "it stays the current printer";

    // No installed printer holds the name: the current printer takes the job.
    print::setCurrentPrinter("Etiquetas");
    const size_t etiquetas = cups->etiquetas.jobs().size();
    // Expecting this raw job on Etiquetas proves the fallback, since the name asked for is not
    // that printer's.
    EnviarSpoolRaw("Sem-Essa", "^XA^XZ");
    ASSERT_TRUE(cups->etiquetas.waitJobs(etiquetas + 1));
    EXPECT_EQ(cups->etiquetas.jobs().back(), "^XA^XZ");

    // TSPRN: a text document through the current printer's driver.
    EnviarImpressora("Caixa 000123", "TSPRN");
    // The second job after the count is the driver's, and unlike the raw one it ends in a line
    // break.
    ASSERT_TRUE(cups->etiquetas.waitJobs(etiquetas + 2));
    EXPECT_EQ(cups->etiquetas.jobs().back(), "Caixa 000123\r\n");
}

}  // namespace
