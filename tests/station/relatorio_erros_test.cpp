/*
 * Checks the printed error table against the rows of the in-memory demo plant. One test renders
 * the whole report to PDF, extracts its text and compares that with the query's rows, so paging
 * and content are covered together. The other asks only for the page header while the company's
 * logo goes from absent to valid to unreadable.
 */
#include "station/relatorio_erros.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QImage>

#include "planta_demo.h"
#include "station/consultas.h"
#include "support/pdf_text.h"

namespace {

class RelatorioErrosTest : public ::testing::Test {
  protected:
    // Built anew for each test, so a logo stored by one never reaches another.
    PlantaDemo planta;
};

TEST_F(RelatorioErrosTest, EveryCodeWithItsTextAndConveyorExampleOnNumberedLetterPages) {
    KORAV_NEED_PDFTOTEXT();
    const report::Report r = RelatorioTabelaErros();
    EXPECT_EQ(r.pageSize.id(), QPageSize::Letter);
    EXPECT_DOUBLE_EQ(r.marginsMm.left(), 6.35);
    EXPECT_DOUBLE_EQ(r.marginsMm.bottom(), 6.35);
    ASSERT_EQ(r.details.size(), 30u);

    int paginas = 0;
    const QByteArray pdf = report::pdf(r, &paginas);
    EXPECT_EQ(paginas, 2);
    const std::vector<std::string> texto = pdfPages(pdf);
    // Fatal on a mismatch, because the loop below indexes the extracted pages by the page count.
    ASSERT_EQ(int(texto.size()), paginas);
    const std::string hoje = QDate::currentDate().toString("dd/MM/yyyy").toStdString();
    for (int p = 0; p < paginas; ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::string& t = texto[size_t(p)];
        for (const char* s : {"Tabela de Erros do PLC / ERP", "Código DataMatrix",
                              "Descrição do Erro", "Korav - Sistemas Corporativos"})
            EXPECT_NE(t.find(s), std::string::npos) << s;
        EXPECT_NE(t.find("Página " + std::to_string(p + 1) + " de 2"), std::string::npos);
        EXPECT_NE(t.find(hoje), std::string::npos) << "printing date";
    }

    const std::string tudo = collapsed(pdfText(pdf));
    db::Query q("Data_Base");
    q.setSql(consultas::Q_ListError());
    q.open();
    // Each search starts one character past the previous code's hit, so a code printed before its
    // predecessor is not found and the test stops there.
    size_t depois = 0;
    for (q.first(); !q.eof(); q.next()) {
        const std::string codigo = q.fieldByName("CODIGO").asString();
        const size_t onde = tudo.find(codigo, depois);
        ASSERT_NE(onde, std::string::npos) << codigo << " in code order";
        depois = onde + 1;
        // Both sides go through the same collapsing, so a description wrapped in its column still
        // matches. This search starts from the beginning and checks presence, not order.
        EXPECT_NE(tudo.find(collapsed(q.fieldByName("DESCRICAO").asString())), std::string::npos)
            << codigo;
        for (const char* exemplo : {"LABEL1", "LABEL2"}) {
            if (q.fieldByName(exemplo).isNull()) continue;
            EXPECT_NE(tudo.find(q.fieldByName(exemplo).asString()), std::string::npos)
                << codigo << " " << exemplo;
        }
    }
    EXPECT_EQ(tudo.find("ERROR_0023"), std::string::npos);
    EXPECT_NE(tudo.find("CB1_Balanza = 0000000000000000000000 Peso = 12345g"), std::string::npos);
}

TEST_F(RelatorioErrosTest, TheCompanyLogoWhenThereIsOneAndNoFailureWhenItIsBroken) {
    EXPECT_TRUE(RelatorioTabelaErros().pageHeader({1, 2}).pictures.empty()) << "no logo";

    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    // The PNG bytes go in as a hexadecimal blob literal, under the engine's own table name.
    planta.exec("update korav_fis__empresa set logotipo = x'" + png.toHex().toStdString() + "'");
    const report::Band cabecalho = RelatorioTabelaErros().pageHeader({2, 2});
    ASSERT_EQ(cabecalho.pictures.size(), 1u);
    EXPECT_EQ(cabecalho.pictures[0].image.size(), QSize(40, 20));

    // Four bytes that form no image: the header must come back without a picture.
    planta.exec("update korav_fis__empresa set logotipo = x'00010203'");
    EXPECT_TRUE(RelatorioTabelaErros().pageHeader({1, 1}).pictures.empty());
}

}  // namespace
