/*
 * Renders small list reports and reads the result back, as text extracted from the PDF or as the
 * job received by a CUPS queue. lista() builds the report that all the tests start from, with
 * numbered rows so that lost, repeated or reordered ones can be found. The tests then cover page
 * breaks, text that outgrows a page, file errors, the paper of a preview printer and printing to a
 * queue. Checks on extracted text need the PDF tools, so the tests in the fixture require them and
 * the queue test leaves those checks out when they are missing.
 */
#include "platform/report/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QPrinter>
#include <QRegularExpression>
#include <filesystem>

#include "../print/cups_fixture.h"
#include "support/pdf_text.h"

namespace {

// A list report: title in the header, one band per row, "Page n of m" in the footer.
report::Report lista(int rows, const QString& longText = {}) {
    report::Report r;
    r.title = "Lista";
    r.pageSize = QPageSize(QPageSize::A4);
    // A4 is 210 mm wide, so margins of 10 mm on both sides leave the 190 mm that the header and
    // footer rectangles span.
    r.marginsMm = QMarginsF(10, 10, 10, 15);
    const QFont font("Arial", 10);
    // The font is captured by value because the report calls this function after lista() has
    // returned.
    r.pageHeader = [font](const report::PageNumber&) {
        report::Band b;
        b.heightMm = 12;
        b.texts.push_back({QRectF(0, 0, 190, 8), "Lista de Teste", font, Qt::AlignRight});
        b.lines.push_back({QPointF(0, 10), QPointF(190, 10)});
        return b;
    };
    // The footer prints the total as well as the current page, so the number of pages has to be
    // known before the first footer is drawn.
    r.pageFooter = [font](const report::PageNumber& n) {
        report::Band b;
        b.heightMm = 8;
        b.texts.push_back(
            {QRectF(0, 2, 190, 5), QString("Page %1 of %2").arg(n.page).arg(n.pages), font});
        return b;
    };
    for (int i = 1; i <= rows; ++i) {
        report::Band b;
        b.heightMm = 6;
        // The number is padded to three digits, so row 7 prints as "ROW007" and the pattern
        // ROW(\d{3}) finds it.
        b.texts.push_back({QRectF(0, 0, 30, 5), QString("ROW%1").arg(i, 3, 10, QChar('0')), font});
        // This column starts at 35 mm and is 155 mm wide, so it ends at the same 190 mm as the
        // header. Its 5 mm height is only a starting size, as the tests pass text that runs over
        // several pages.
        if (!longText.isEmpty())
            b.texts.push_back({QRectF(35, 0, 155, 5), longText, font, Qt::AlignLeft, true});
        r.details.push_back(b);
    }
    return r;
}

class ReportTest : public ::testing::Test {
  protected:
    void SetUp() override { KORAV_NEED_PDFTOTEXT(); }
};

TEST_F(ReportTest, RowsFlowOverPagesWithHeaderAndNumberedFooterOnEach) {
    int pages = 0;
    const QByteArray doc = report::pdf(lista(120), &pages);
    // 120 rows of 6 mm need 720 mm. A page has 297 - 10 - 15 = 272 mm between its margins, which
    // is at most 45 rows even without header and footer, so three pages are the minimum.
    ASSERT_GT(pages, 2);
    const std::vector<std::string> text = pdfPages(doc);
    ASSERT_EQ(int(text.size()), pages);
    int seen = 0;
    for (int p = 0; p < pages; ++p) {
        EXPECT_NE(text[size_t(p)].find("Lista de Teste"), std::string::npos) << "page " << p + 1;
        EXPECT_NE(
            text[size_t(p)].find("Page " + std::to_string(p + 1) + " of " + std::to_string(pages)),
            std::string::npos);
        QRegularExpression row("ROW(\\d{3})");
        for (auto it = row.globalMatch(QString::fromStdString(text[size_t(p)])); it.hasNext();) {
            // The counter runs on from page to page, so a row that is lost, printed twice or out
            // of order at a page break makes the comparison fail from there on.
            EXPECT_EQ(it.next().captured(1).toInt(), ++seen) << "rows in order, none lost";
        }
    }
    EXPECT_EQ(seen, 120);
}

TEST_F(ReportTest, EmptyReportIsOnePageAndABandTallerThanAPageGoesOnWhole) {
    int pages = 0;
    // Without rows there is still one page with header and footer, and it counts itself as 1 of 1.
    const QByteArray empty = report::pdf(lista(0), &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_NE(pdfText(empty).find("Page 1 of 1"), std::string::npos);

    // Several kilobytes of text in one band: cut between lines, every word printed once.
    QStringList words;
    for (int i = 0; i < 1500; ++i) words << QString("w%1").arg(i);
    const QByteArray doc = report::pdf(lista(1, words.join(' ')), &pages);
    EXPECT_GT(pages, 1);
    // The search below puts a space on both sides of a word so that "w1" isn't found inside "w10".
    // This relies on collapsed() leaving a single space where the PDF broke a line.
    const std::string all = collapsed(pdfText(doc));
    for (int i : {0, 1, 700, 1499})
        EXPECT_NE(all.find(" w" + std::to_string(i) + " "), std::string::npos) << i;
    // The pattern is case-sensitive and starts at a word boundary, so the "W" of "ROW001" is not
    // counted.
    QRegularExpression word("\\bw(\\d+)\\b");
    int expected = 0;
    for (auto it = word.globalMatch(QString::fromStdString(all)); it.hasNext();)
        EXPECT_EQ(it.next().captured(1).toInt(), expected++);
    EXPECT_EQ(expected, 1500);
}

TEST_F(ReportTest, TextOutsideWindows1252AndAWordWiderThanItsColumn) {
    // The run of 400 X has no place to break, so it must be cut inside the word. No other text in
    // this report contains an X, which makes the count below exact.
    const QString text = QString::fromUtf8("Ação Ωμέγα 中文 ") + QString(400, QChar('X'));
    const std::string all = pdfText(report::pdf(lista(1, text)));
    EXPECT_NE(all.find("Ação"), std::string::npos);
    EXPECT_NE(all.find("Ωμέγα"), std::string::npos);
    size_t xs = 0;
    for (char c : all) xs += c == 'X';
    EXPECT_EQ(xs, 400u) << "a long word wraps inside the column";
}

TEST(ReportFileTest, PdfFileAndUnwritablePaths) {
    const std::string dir = std::filesystem::temp_directory_path() / "korav-report-XXXXXX";
    // mkdtemp writes the final name into this copy, so from here on tmpl is the real folder.
    std::string tmpl = dir;
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string file = tmpl + "/lista.pdf";
    report::Outcome o = report::writePdf(lista(3), file);
    EXPECT_TRUE(o.ok()) << o.error;
    EXPECT_EQ(o.pages, 1);
    EXPECT_GT(std::filesystem::file_size(file), 500u);

    // One path lies in a folder that doesn't exist and the other is itself a folder. The message
    // must contain the path so that the operator can tell which file failed.
    for (const std::string& bad : {tmpl + "/missing/lista.pdf", tmpl}) {
        o = report::writePdf(lista(3), bad);
        EXPECT_FALSE(o.ok());
        EXPECT_NE(o.error.find(bad), std::string::npos) << o.error;
    }
    std::filesystem::remove_all(tmpl);
}

TEST(ReportPreviewTest, ThePreviewPrinterTakesTheReportsPaper) {
    report::Report r = lista(1);
    r.pageSize = QPageSize(QPageSize::Letter);
    // 6.35 mm is a quarter of an inch. Paper and margins both differ from those set by lista(), so
    // the checks show that they come from this report.
    r.marginsMm = QMarginsF(6.35, 6.35, 6.35, 6.35);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(
        (std::filesystem::temp_directory_path() / "korav-report-preview.pdf").string()));
    // Counting the pages also puts the report's page layout on the printer, which is what the next
    // two checks read.
    EXPECT_EQ(report::pageCount(r, printer), 1);
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_NEAR(printer.pageLayout().margins(QPageLayout::Millimeter).left(), 6.35, 0.01);
    std::filesystem::remove(printer.outputFileName().toStdString());
}

TEST(ReportSpoolerTest, AReportArrivesOnACupsQueueAsOnePdfJob) {
    CupsServer* cups = nullptr;
    KORAV_USE_CUPS(cups);
    const size_t before = cups->generic.jobs().size();
    const report::Outcome o = report::printToQueue(lista(80), "Zebra-Generic-ZPL");
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_GT(o.jobId, 0);
    ASSERT_TRUE(cups->generic.waitJobs(before + 1));
    const std::string job = cups->generic.jobs().back();
    EXPECT_EQ(job.substr(0, 5), "%PDF-");
    // The "%PDF-" signature can be checked without tools, the text can't. 80 rows of 6 mm take 480
    // mm, more than one A4 page holds, so a second page must exist.
    if (pdfToolsInstalled()) {
        const std::string text = pdfText(QByteArray::fromStdString(job));
        EXPECT_NE(text.find("ROW080"), std::string::npos);
        EXPECT_NE(text.find("Page 2 of"), std::string::npos);
    }

    // The error has to name the queue that wasn't found, and below an empty queue name fails
    // instead of choosing a printer.
    const report::Outcome missing = report::printToQueue(lista(1), "Nao-Existe");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find("Nao-Existe"), std::string::npos);
    EXPECT_FALSE(report::printToQueue(lista(1), "").ok());
}

}  // namespace
