#pragma once
// Banded reports on Qt Print Support: a page header, detail bands that grow with their wrapping
// text, and a page footer that knows its page number and the page count. One report renders the
// same way on any paged device: the preview widget's printer, a PDF file, or a spooler queue (as
// a PDF document the spooler's filters print). Positions and sizes are in millimetres from the
// top left of the printable area (inside the margins). No business rule lives here.
//
// Thread safety: building a Report is plain data; rendering paints with fonts, so it runs on the
// UI thread (or in a process with a QGuiApplication).
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QPagedPaintDevice;
class QPrinter;

namespace report {

struct Text {
    QRectF mm;  // for a wrapping text, the height is its least; it grows downwards
    QString text;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool wrap = false;  // wraps at words (anywhere inside a word longer than the width)
};

struct Picture {
    QRectF mm;  // the image is scaled into it, keeping its proportions
    QImage image;
};

struct Line {
    QPointF fromMm, toMm;
    double widthMm = 0.2;
};

// A band's height is its own least height or what its wrapping texts need, whichever is more.
struct Band {
    double heightMm = 0;
    std::vector<Text> texts;
    std::vector<Picture> pictures;
    std::vector<Line> lines;
};

struct PageNumber {
    int page = 1;   // 1-based
    int pages = 1;  // the report's page count
};

struct Report {
    QString title;  // the document's name: PDF title, spool job name
    QPageSize pageSize{QPageSize::A4};
    QMarginsF marginsMm;                                // left, top, right, bottom
    std::function<Band(const PageNumber&)> pageHeader;  // each empty: no band
    std::function<Band(const PageNumber&)> pageFooter;
    std::vector<Band> details;
};

// Lays the report out for the device's resolution and paints every page; a report without detail
// bands still has one page (its header and footer). Returns the page count, 0 when the device
// cannot be painted on.
int render(const Report& report, QPagedPaintDevice& device);
// The page count render() gives on the device.
int pageCount(const Report& report, QPagedPaintDevice& device);

// Gives the device the report's paper and margins (the preview's printer needs them before it
// asks for the pages).
void applyPageLayout(const Report& report, QPagedPaintDevice& device);

// What went wrong, in words for the operator ("" when it worked).
struct Outcome {
    std::string error;
    int pages = 0;
    int jobId = 0;  // the spooler's job number (printing only)
    bool ok() const { return error.empty(); }
};

// The report as a PDF document in memory.
QByteArray pdf(const Report& report, int* pages = nullptr);
// Writes the PDF to path (replacing it only once it is complete).
Outcome writePdf(const Report& report, const std::string& path);
// Prints the report on a spooler queue as one PDF job.
Outcome printToQueue(const Report& report, const std::string& queue);

}  // namespace report
