#pragma once
// The text of a PDF as poppler's pdftotext reads it (reading order, pages separated by form
// feeds): what a reader of the printed report sees.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

inline bool pdfToolsInstalled() {
    QProcess p;
    p.start("pdftotext", {"-v"});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit;
}

// "" when pdftotext is missing or refuses the document.
inline std::string pdfText(const QByteArray& pdf) {
    QProcess p;
    p.start("pdftotext", {"-enc", "UTF-8", "-", "-"});
    if (!p.waitForStarted(10000)) return "";
    p.write(pdf);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return "";
    return p.readAllStandardOutput().toStdString();
}

// One entry per page.
inline std::vector<std::string> pdfPages(const QByteArray& pdf) {
    std::vector<std::string> pages;
    for (const QString& page : QString::fromStdString(pdfText(pdf)).split(QChar('\f')))
        pages.push_back(page.toStdString());
    if (!pages.empty() && QString::fromStdString(pages.back()).trimmed().isEmpty())
        pages.pop_back();
    return pages;
}

// The text with every run of blanks and line breaks made one space: words a wrapped paragraph
// split over lines read as one sentence again.
inline std::string collapsed(const std::string& text) {
    return QString::fromStdString(text).simplified().toStdString();
}

#define KORAV_NEED_PDFTOTEXT()                                                                  \
    do {                                                                                        \
        if (!pdfToolsInstalled()) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)"; \
    } while (0)
