/*
 * Prints labels end to end and checks what reaches the printer: layout rows go into the test
 * database, Pedido builds a request, Imprimir runs it through TGeraEtiquetaTesteira, and the bytes
 * at the port or in the CUPS queue are compared. Field-based layouts travel through a label file
 * in pastaEtiquetas(), unless a hex column makes them go out directly; ZPL layouts fill in a
 * template. Failures are judged by the messages shown and by the reprocessing state, which reads
 * 1/1/4 when left alone and 0/0/3 once cancelled. The layout rows must be in place before the
 * request is printed.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "../platform/print/cups_fixture.h"
#include "../platform/print/fake_printer.h"
#include "etiqueta_fixture.h"
#include "labels/gera_etiqueta_producao.h"

namespace {

// Adds ready-made layouts and observers to the shared fixture. In Registro the last argument marks
// a fixed record; in Campo the third one is the kind (V a column, C literal text, U a hex column)
// and the last one asks for trimming.
class ImprimeEtiquetaTest : public EtiquetaFixture {
  protected:
    // The demo plant in memory in place of the fixture's database, and back.
    sqlite3* AdotaPlantaDemo() {
        // The returned handle is the caller's to give back through VoltaAoFixture. The fixture's
        // own handle stays open meanwhile, which is why it can be adopted again later.
        sqlite3* demo = nullptr;
        sqlite3_open(":memory:", &demo);
        erp::registerRoutines(demo);
        erp::createSchema(demo);
        erp::loadDemoData(demo, "X1");
        database.close();
        database.adopt(demo);
        return demo;
    }
    void VoltaAoFixture(sqlite3* demo) {
        // The connection lets go of the demo handle before that handle is closed, and only then
        // takes the fixture's one back; in another order it would still point at a closed
        // database.
        database.close();
        erp::closeDatabase(demo);
        database.adopt(erp.handle);
    }
    // Layout 201: record 1 fixed (ABC width 3, TEXTO width 5), record 2 fixed (Z width 1),
    // record 3 fixed (VALOR 990D00 width 8 not trimmed, "|"), record 4 free (VALOR trimmed,
    // " kg"), record 5 free (DATA DD/MM/YYYY).
    void LayoutComposto(const std::string& sql) {
        LayoutCampos(201, sql);
        Registro(1, 201, 1, 1);
        Campo(1, 1, "C", "", 3, "ABC", 0);
        Campo(1, 2, "V", "", 5, "TEXTO", 0);
        Registro(2, 201, 2, 1);
        Campo(2, 1, "C", "", 1, "Z", 0);
        Registro(3, 201, 3, 1);
        Campo(3, 1, "V", "990D00", 8, "VALOR", 0);
        Campo(3, 2, "C", "", 1, "|", 0);
        Registro(4, 201, 4, 0);
        Campo(4, 1, "V", "990D00", 9, "VALOR", 1);
        Campo(4, 2, "C", "", 3, " kg", 0);
        Registro(5, 201, 5, 0);
        Campo(5, 1, "V", "DD/MM/YYYY", 10, "DATA", 0);
    }
    // Yields its single row only when NUMERO_CAIXA is bound to a value. A null parameter makes the
    // WHERE false, so a printed label also proves the binding.
    static constexpr const char* kSqlComposto =
        "SELECT 'XY' TEXTO, 12.5 VALOR, TO_DATE('15/12/2025', 'DD/MM/YYYY') DATA FROM DUAL "
        "WHERE :NUMERO_CAIXA IS NOT NULL";
    // Blanks up to a field's width show only where another field follows: 12,50 has five
    // characters and gets three more to fill width 8 before the bar, while XY, in a field of width
    // 5 at the end of its line, gets none.
    static constexpr const char* kLinhasComposto =
        "ABCXY\r\nZ\r\n12,50   |\r\n12,50 kg\r\n15/12/2025\r\n";

    // A layout whose one record decodes a UTF-16 hex column (direct mode).
    void LayoutUnicode(const std::string& sql) {
        // The U column holds two bytes per character as hex digits, low byte first; the literal
        // fields around it are the printer commands that open and close the text.
        LayoutCampos(202, sql);
        Registro(21, 202, 1, 0);
        Campo(21, 1, "C", "", 3, "^FD", 0);
        Campo(21, 2, "U", "", 20, "DESCR", 1);
        Campo(21, 3, "C", "", 3, "^FS", 0);
        Registro(22, 202, 2, 0);
        Campo(22, 1, "C", "", 3, "^XZ", 0);
    }

    // Builds a new generator for each call, so nothing but the database and the folders carries
    // over between prints. It also checks on every road that the return value agrees with
    // etiquetaImpressa.
    bool Imprimir(const TEtiqueta& etq) {
        TGeraEtiquetaTesteira w(etq, false);
        const bool impresso = w.ImprimirEtiqueta(false);
        EXPECT_EQ(impresso, w.etiquetaImpressa);
        EXPECT_FALSE(w.Impressaodll);
        return impresso;
    }
    // A folder that was never created gives an empty list, just like one that was emptied again,
    // so an empty result means that no label file is left, not that none was written.
    std::vector<std::string> ArquivosNaPasta() {
        std::vector<std::string> nomes;
        if (std::filesystem::exists(pastaEtiquetas()))
            for (auto& e : std::filesystem::directory_iterator(pastaEtiquetas()))
                nomes.push_back(e.path().filename().string());
        // directory_iterator promises no order, and the callers compare whole lists.
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
    // Tells whether the layout's last-use date has been filled in. The layout row must exist.
    // Queries through db::Query write the table as schema.table, while statements given to
    // erp.exec use the SQLite name with a double underscore.
    bool Carimbado(int layout) {
        db::Query q("Data_Base");
        q.setSql("select data_utilizacao from korav_ven.layout_exp where id_layout_exp = :l");
        q.param("l").setAsFloat(layout);
        q.open();
        return !q.fieldByName("data_utilizacao").isNull();
    }
};

TEST_F(ImprimeEtiquetaTest, FieldBasedLabelFileThroughTheSpooler) {
    CupsServer* cups = nullptr;
    KORAV_USE_CUPS(cups);
    LayoutComposto(kSqlComposto);
    TEtiqueta etq = Pedido(201, "LPT1");
    etq.usaSpoolImpressora = true;
    // The queue may already hold jobs from other tests, so the waits below count from this number
    // and not from zero.
    const size_t antes = cups->etiquetas.jobs().size();
    EXPECT_TRUE(Imprimir(etq));
    // Must stop the test on failure, since back() needs a job to be there.
    ASSERT_TRUE(cups->etiquetas.waitJobs(antes + 1));
    EXPECT_EQ(cups->etiquetas.jobs().back(), kLinhasComposto);
    EXPECT_TRUE(ArquivosNaPasta().empty()) << "the label file is deleted";
    EXPECT_TRUE(Carimbado(201));
    EXPECT_TRUE(mensagens.empty());

    // Two rows: every record once per row, no line repeated.
    erp.exec("delete from korav_ven__layout_exp_registro where ordem > 2");
    // With records 1 and 2 left, two rows give four lines. WVUTSR has six characters and is cut to
    // WVUTS by the field's width of 5.
    erp.exec(
        "update korav_ven__layout_exp set sql = 'SELECT ''XY'' TEXTO FROM DUAL UNION ALL SELECT "
        "''WVUTSR'' FROM DUAL'");
    EXPECT_TRUE(Imprimir(etq));
    ASSERT_TRUE(cups->etiquetas.waitJobs(antes + 2));
    EXPECT_EQ(cups->etiquetas.jobs().back(), "ABCXY\r\nZ\r\nABCWVUTS\r\nZ\r\n");
}

// Without usaSpoolImpressora the label goes to the port, here a plain file. The line breaks that
// the spooler kept between records are dropped, and a single CR LF closes the whole label.
TEST_F(ImprimeEtiquetaTest, FieldBasedLabelFileThroughThePort) {
    LayoutComposto(kSqlComposto);
    const std::string saida = porta("LPT1");
    EXPECT_TRUE(Imprimir(Pedido(201, saida)));
    EXPECT_EQ(LerArquivo(saida), "ABCXYZ12,50   |12,50 kg15/12/2025\r\n") << "the lines joined";
    EXPECT_TRUE(ArquivosNaPasta().empty());
}

// Runs layout 201 of the demo data against real table columns. Only the fixed commands and the box
// number are compared, because the weight and the dates depend on the demo data.
TEST_F(ImprimeEtiquetaTest, DemoLayoutWithTableColumns) {
    sqlite3* demo = AdotaPlantaDemo();
    db::Query q("Data_Base");
    // The box must have a weight, as the label prints one.
    q.setSql(
        "select min(le.numero_caixa) N from korav_pcp.lote_entrada le where le.peso is not null");
    q.open();
    TEtiqueta etq = Pedido(201, porta("LPT1"));
    etq.numeroCaixa = q.fieldByName("N").asString();
    EXPECT_TRUE(Imprimir(etq));
    VoltaAoFixture(demo);
    const std::string etiqueta = LerArquivo(porta("LPT1"));
    // rfind with position 0 can match only at the start, so a result of 0 means that the label
    // begins with this text.
    EXPECT_EQ(etiqueta.rfind("^XA^CI28^FO30,40^A0N,40,40^FD", 0), 0u) << etiqueta;
    EXPECT_NE(etiqueta.find("^FO30,150^A0N,30,30^FDPeso "), std::string::npos) << etiqueta;
    // The two escapes are single bytes, one for each accented letter; in UTF-8 each would take two
    // and the search would fail.
    EXPECT_NE(etiqueta.find(" kg^FS^FO30,200^A0N,30,30^FDProdu\xE7\xE3o "), std::string::npos)
        << "the port takes the code page";
    EXPECT_NE(etiqueta.find(etq.numeroCaixa + "^FS^XZ\r\n"), std::string::npos) << etiqueta;
    // The text after << is evaluated only when the check fails, so mensagens[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(mensagens.empty()) << mensagens[0];
}

// A field may spell its column in any case, as the layout editor saved it; the ERP's Oracle knows
// the base statement's columns by their upper-case names. A computed date column is a date.
TEST_F(ImprimeEtiquetaTest, FieldsNameColumnsAsTheBaseStatementDoes) {
    sqlite3* demo = AdotaPlantaDemo();
    // Two fields get their column names in lower case, and the validity date becomes a computed
    // expression that has no declared column type to reveal it as a date.
    sqlite3_exec(demo,
                 "UPDATE korav_ven__layout_exp_campo SET conteudo = lower(conteudo) "
                 "WHERE id_layout_exp_campo IN (20113, 20115);"
                 "UPDATE korav_ven__layout_exp SET sql = replace(sql, 'le.data_validade', "
                 "'trunc(le.data_producao) + 30') WHERE id_layout_exp = 201;",
                 nullptr, nullptr, nullptr);
    db::Query q("Data_Base");
    // The expected date comes from the same expression that was put into the layout, so the test
    // holds whatever production dates the demo data carries.
    q.setSql(
        "select le.numero_caixa N, to_char(trunc(le.data_producao) + 30, 'DD/MM/YYYY') V "
        "from korav_pcp.lote_entrada le where le.peso is not null order by le.numero_caixa");
    q.open();
    TEtiqueta etq = Pedido(201, porta("LPT1"));
    etq.numeroCaixa = q.fieldByName("N").asString();
    const std::string validade = q.fieldByName("V").asString();
    EXPECT_TRUE(Imprimir(etq));
    VoltaAoFixture(demo);
    EXPECT_TRUE(mensagens.empty()) << mensagens[0];
    const std::string etiqueta = LerArquivo(porta("LPT1"));
    // Finding the date as DD/MM/YYYY shows that the sum was formatted as a date and not printed as
    // a number.
    EXPECT_NE(etiqueta.find(" Validade " + validade + "^FS"), std::string::npos) << etiqueta;
}

TEST_F(ImprimeEtiquetaTest, UnicodeFieldSendsTheWholeLabelDirectly) {
    // 4F00 6C00 E100 reads as 004F 006C 00E1, which is Olá, and 4100 4200 is AB. Both rows run
    // together, with one CR LF after the last.
    LayoutUnicode("SELECT '4F006C00E100' DESCR FROM DUAL UNION ALL SELECT '41004200' FROM DUAL");
    const std::string saida = porta("LPT1");
    EXPECT_TRUE(Imprimir(Pedido(202, saida)));
    EXPECT_EQ(LerArquivo(saida), "^FDOlá^FS^XZ^FDAB^FS^XZ\r\n");
    EXPECT_TRUE(ArquivosNaPasta().empty()) << "no label file in direct mode";

    // A send that fails stays silent and cancels nothing.
    TEtiqueta etq = Pedido(202, "tcp://127.0.0.1:" + std::to_string(FakePrinter::refusingPort()));
    // Sets up the reprocessing rows whose state is read back below; 1/1/4 afterwards means that
    // the failed send left them alone, unlike a failure on the label file road.
    Reprocessamento(etq);
    EXPECT_FALSE(Imprimir(etq));
    EXPECT_TRUE(mensagens.empty());
    EXPECT_EQ(EstadoReprocessamento(), "1/1/4");
    EXPECT_TRUE(Carimbado(202));
}

// The plain name for box 000123 is already taken, so the label has to be written under another
// one. Afterwards only that second file may be gone.
TEST_F(ImprimeEtiquetaTest, LeftoverFileKeepsItsNameAndContent) {
    LayoutComposto(kSqlComposto);
    std::filesystem::create_directories(pastaEtiquetas());
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // printing starts.
    std::ofstream(pastaEtiquetas() + "etiqueta_000123") << "velha";
    EXPECT_TRUE(Imprimir(Pedido(201, porta("LPT1"))));
    EXPECT_EQ(LerArquivo(porta("LPT1")), "ABCXYZ12,50   |12,50 kg15/12/2025\r\n");
    EXPECT_EQ(ArquivosNaPasta(), std::vector<std::string>{"etiqueta_000123"});
    EXPECT_EQ(LerArquivo(pastaEtiquetas() + "etiqueta_000123"), "velha");
}

TEST_F(ImprimeEtiquetaTest, NoFreeFileNameIsALayoutError) {
    LayoutComposto(kSqlComposto);
    std::filesystem::create_directories(pastaEtiquetas());
    std::ofstream(pastaEtiquetas() + "etiqueta_000123") << "velha";
    // Every name the search can reach in the next seconds is taken.
    const QDateTime agora = QDateTime::currentDateTime();
    // When the plain name is taken, the date and time are appended directly to it: on 15/12/2025
    // at 10:30:00 the name is etiqueta_000123151225_10_30_00. Blocking five seconds leaves no free
    // name as long as the print begins within them.
    for (int s = 0; s < 5; ++s)
        std::ofstream(pastaEtiquetas() + "etiqueta_000123" +
                      agora.addSecs(s).toString("ddMMyy_HH_mm_ss").toStdString())
            << "velha";
    TEtiqueta etq = Pedido(201, porta("LPT1"));
    Reprocessamento(etq);
    EXPECT_FALSE(Imprimir(etq));
    EXPECT_EQ(mensagens,
              (std::vector<MensagemVista>{{"Erro ao Imprimir Etiqueta. Verifique Lay-Out de "
                                           "Impressão !\r201 - CAMPOS 201!\r\rOperation aborted",
                                           9, true}}));
    EXPECT_EQ(EstadoReprocessamento(), "0/0/3") << "cancelled once";
    // The plain name plus the five dated ones; a cleanup that ran after the failed creation would
    // remove one of them.
    EXPECT_EQ(ArquivosNaPasta().size(), 6u) << "nobody else's file is deleted";
    EXPECT_FALSE(std::filesystem::exists(porta("LPT1")));
}

// Characters that Windows forbids in file names must be refused by the code itself, since other
// file systems accept a colon or a backslash. The message carries the full path and the Windows
// wording.
TEST_F(ImprimeEtiquetaTest, BoxNumberThatIsNoFileNameNeverLeavesTheFolder) {
    LayoutComposto(kSqlComposto);
    for (const std::string numero : {"../../fora", "12:30", "a\\b"}) {
        mensagens.clear();
        TEtiqueta etq = Pedido(201, porta("LPT1"));
        etq.numeroCaixa = numero;
        EXPECT_FALSE(Imprimir(etq)) << numero;
        // The next lines index the first message, so the loop cannot go on without it.
        ASSERT_EQ(mensagens.size(), 1u) << numero;
        EXPECT_EQ(mensagens[0].texto,
                  "Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r201 - CAMPOS "
                  "201!\r\rCannot create file \"" +
                      pastaEtiquetas() + "etiqueta_" + numero +
                      "\". The filename, directory name, or volume label syntax is incorrect");
        EXPECT_EQ(mensagens[0].fonte, 9);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/fora"));
    EXPECT_FALSE(std::filesystem::exists(porta("LPT1")));
    EXPECT_TRUE(ArquivosNaPasta().empty());
}

// Both 0 and NULL in ativo count as inactive. The refusal shows its own message first and then the
// general layout error, cancels the reprocessing, and still leaves the layout stamped as used.
TEST_F(ImprimeEtiquetaTest, InactiveFieldBasedLayout) {
    for (const char* ativo : {"0", "NULL"}) {
        // The second round inserts layout 201 and the reprocessing rows again, so those of the
        // first round have to go.
        erp.exec("delete from korav_ven__layout_exp");
        erp.exec("delete from korav_pcp__lote_entrada");
        erp.exec("delete from korav_pcp__conta_corrente_lote");
        mensagens.clear();
        LayoutCampos(201, kSqlComposto, ativo);
        TEtiqueta etq = Pedido(201, porta("LPT1"));
        Reprocessamento(etq);
        EXPECT_FALSE(Imprimir(etq)) << ativo;
        EXPECT_EQ(
            mensagens,
            (std::vector<MensagemVista>{
                {"O Layout Informado(201) encontra-se inativo! Por favor, verifique!", 20, true},
                {"Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r201 - CAMPOS "
                 "201!\r\rOperation aborted",
                 9, true}}))
            << ativo;
        EXPECT_EQ(EstadoReprocessamento(), "0/0/3") << ativo;
        EXPECT_TRUE(Carimbado(201)) << ativo;
    }
    // A ZPL layout is not checked for it.
    LayoutZpl(125, "SELECT 1 X FROM DUAL", "ZPL");
    erp.exec("update korav_ven__layout_exp set ativo = 0 where id_layout_exp = 125");
    mensagens.clear();
    EXPECT_TRUE(Imprimir(Pedido(125, porta("LPT1"))));
    EXPECT_EQ(LerArquivo(porta("LPT1")), "ZPL\r\n");
}

// The box is 000123 and not outra, so the query runs well but finds nothing. The message lists the
// parameters that were bound, with the weight written with a decimal comma, and their total.
TEST_F(ImprimeEtiquetaTest, NoRowAsksToWeighAgain) {
    LayoutComposto(
        "SELECT 'XY' TEXTO, 1 VALOR, TO_DATE('01/01/2025', 'DD/MM/YYYY') DATA FROM "
        "DUAL WHERE :NUMERO_CAIXA = 'outra' AND :PESO > 0");
    TEtiqueta etq = Pedido(201, porta("LPT1"));
    etq.pesoLiquido = 12.5;
    Reprocessamento(etq);
    EXPECT_FALSE(Imprimir(etq));
    EXPECT_EQ(mensagens, (std::vector<MensagemVista>{
                             {"Etiqueta não impressa, faça a pesagem novamente.Layout (201) ! "
                              "Parametros: NUMERO_CAIXA = 000123\rPESO = 12,5\rTotal parametros: 2",
                              20, true}}));
    EXPECT_EQ(EstadoReprocessamento(), "0/0/3");
    EXPECT_FALSE(std::filesystem::exists(porta("LPT1")));
}

// The port lies in a folder that does not exist. Only the port message appears, without the
// general layout error after it, and the label file is deleted even though nothing was printed.
TEST_F(ImprimeEtiquetaTest, PrinterOutputFailureCancelsOnce) {
    LayoutComposto(kSqlComposto);
    const std::string semPasta = porta("nada/LPT1");
    TEtiqueta etq = Pedido(201, semPasta);
    Reprocessamento(etq);
    EXPECT_FALSE(Imprimir(etq));
    EXPECT_EQ(mensagens,
              (std::vector<MensagemVista>{
                  {"Problemas ao abrir a porta " + semPasta + " da impressora !", 20, true}}));
    EXPECT_EQ(EstadoReprocessamento(), "0/0/3");
    EXPECT_TRUE(ArquivosNaPasta().empty());
}

TEST_F(ImprimeEtiquetaTest, MissingColumnIsALayoutError) {
    LayoutCampos(201, "SELECT 1 VALOR FROM DUAL");
    Registro(1, 201, 1, 0);
    Campo(1, 1, "V", "", 5, "NAO_EXISTE", 0);
    EXPECT_FALSE(Imprimir(Pedido(201, porta("LPT1"))));
    ASSERT_EQ(mensagens.size(), 1u);
    // The end of the message comes from the database layer, so only its fixed beginning and the
    // name of the column are checked.
    EXPECT_EQ(mensagens[0].texto.rfind("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão "
                                       "!\r201 - CAMPOS 201!\r\r",
                                       0),
              0u);
    EXPECT_NE(mensagens[0].texto.find("NAO_EXISTE"), std::string::npos) << mensagens[0];
}

// Prints the bound parameters themselves to show which values each road supplies. The ZPL road
// takes the company from the production line and keeps the time of the validity date; the
// field-based road uses the request's company, drops the time and leaves RASTREABILIDADE null.
TEST_F(ImprimeEtiquetaTest, LabelValuesOfEachRoad) {
    erp.exec(
        "insert into korav_pcp__parametro_balanca (id_parametro_balanca, codigo_empresa, estacao) "
        "values (77, 1, 'estacao-teste')");
    erp.exec(
        "insert into korav_pcp__linha_producao (id_linha_producao, codigo_empresa) values (2, "
        "NULL)");
    // NVL turns an unbound or null value into a dash, so it stays visible between the bars and
    // does not blank the comparison.
    const std::string valores =
        "NVL(:NUMERO_CAIXA, '-') || '|' || NVL(TO_CHAR(:CODIGO_EMPRESA), '-') || '|' || "
        "NVL(:MAQUINA, '-') || '|' || NVL(:RASTREABILIDADE, '-') || '|' || "
        "TO_CHAR(:DATA_VALIDADE, 'DD/MM/YYYY HH24:MI')";
    LayoutZpl(125, "SELECT " + valores + " T FROM DUAL", "<<T>>");
    LayoutCampos(201, "SELECT " + valores + " T FROM DUAL");
    Registro(1, 201, 1, 0);
    // Width 60 leaves room for the longest expected text, 35 characters, so nothing is cut.
    Campo(1, 1, "V", "", 60, "T", 0);

    // A linha of 0 stands for a request without a production line.
    struct Caso {
        int layout;
        double linha;
        const char* esperado;
    } casos[] = {
        {125, 1, "000123|1|77|rastro|15/12/2025 10:30\r\n"},
        {125, 0, "000123|5|77|rastro|15/12/2025 10:30\r\n"},  // no line: the request's company
        {125, 2, "000123|-|77|rastro|15/12/2025 10:30\r\n"},  // the line's company is null
        {201, 2, "000123|5|77|-|15/12/2025 00:00\r\n"},       // ZPL-only values stay unbound
    };
    for (const Caso& c : casos) {
        TEtiqueta etq = Pedido(c.layout, porta("LPT1"));
        etq.idLinhaProducao = c.linha;
        etq.codigoEmpresa = db::Value(5.0);
        etq.rastreabilidade = "rastro";
        etq.dataValidade = db::encodeDate(2025, 12, 15) + db::encodeTime(10, 30, 0);
        EXPECT_TRUE(Imprimir(etq)) << c.layout << "/" << c.linha;
        EXPECT_EQ(LerArquivo(porta("LPT1")), c.esperado) << c.layout << "/" << c.linha;
    }
    EXPECT_TRUE(mensagens.empty()) << mensagens[0];
}

// XYZ is a parameter the printing routine does not provide. The ZPL road reports it in a single
// message and leaves the state at 1/1/4, where a layout error on the field-based road would
// cancel.
TEST_F(ImprimeEtiquetaTest, ZplRoadShowsTheEnginesMessageAndCancelsNothing) {
    LayoutZpl(125, "SELECT :NUMERO_CAIXA N, :XYZ X FROM DUAL", "<<N>>");
    TEtiqueta etq = Pedido(125, porta("LPT1"));
    Reprocessamento(etq);
    EXPECT_FALSE(Imprimir(etq));
    EXPECT_EQ(mensagens,
              (std::vector<MensagemVista>{{"Parâmetro (XYZ) informado no SQL do Layout de "
                                           "Etiqueta (125) não previsto na Rotina de Impressão",
                                           20, true}}));
    EXPECT_EQ(EstadoReprocessamento(), "1/1/4");
}

}  // namespace
