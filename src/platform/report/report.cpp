/*
 * Lays a banded report out over pages and paints it on a paged device, into a PDF file or onto a
 * print queue. measure() finds a band's height and the places it may be cut, lay() turns the bands
 * into slices per page, and render() paints header, slices and footer from that plan. The device
 * needs its page layout and resolution before lay() runs, since positions are worked out in its
 * pixels. Files and queues get the bytes that pdf() renders into memory.
 */
#include "platform/report/report.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/print/print.h"

namespace report {
namespace {

// Millimetres to the device's pixels.
struct Scale {
    // At 300 dpi, 10 mm become 10 * 300 / 25.4 = 118.1 pixels. The two axes may differ in
    // resolution.
    double x = 1, y = 1;
    explicit Scale(const QPaintDevice& d) : x(d.logicalDpiX() / 25.4), y(d.logicalDpiY() / 25.4) {}
    QRectF rect(const QRectF& mm) const {
        return QRectF(mm.x() * x, mm.y() * y, mm.width() * x, mm.height() * y);
    }
    QPointF point(const QPointF& mm) const { return QPointF(mm.x() * x, mm.y() * y); }
};

// A wrapping text laid out for the device: its lines one under the other from 0.
class Wrapped {
  public:
    Wrapped(const Text& t, QPaintDevice& device, double width) {
        QString text = t.text;
        // QTextLayout breaks at a line separator, not at a newline character. The pair is replaced
        // first, or its carriage return would stay in the text.
        text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout_ = std::make_unique<QTextLayout>(text, t.font, &device);
        QTextOption option(t.alignment & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_->setTextOption(option);
        layout_->beginLayout();
        for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
            // The width decides how much text this line takes, so it is set before the height is
            // read and the next line created.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height_));
            height_ += line.height();
            bottoms_.push_back(height_);
        }
        layout_->endLayout();
    }
    double height() const { return height_; }
    const std::vector<double>& lineBottoms() const { return bottoms_; }
    // Only the lines lying whole within [from, to) of the band: a line cut by a page break is
    // printed once, on the page it fits.
    void draw(QPainter& p, const QPointF& at, double from, double to) const {
        for (int i = 0; i < layout_->lineCount(); ++i) {
            const QTextLine line = layout_->lineAt(i);
            const double top = at.y() + line.y();
            // The half pixel allows for rounding. A line from 100 to 120 is left out of the part
            // [0, 100), since 120 > 100.5, and drawn in the part that starts at 100.
            if (top + 0.5 < from || top + line.height() > to + 0.5) continue;
            line.draw(&p, at);
        }
    }

  private:
    std::unique_ptr<QTextLayout> layout_;
    double height_ = 0;
    std::vector<double> bottoms_;
};

struct Measure {
    double height = 0;
    std::vector<double> cuts;  // where the band may be cut between pages (line bottoms)
};

// The height is the largest of heightMm and the bottom of each text. Pictures and lines are not
// counted, so heightMm must cover them, or render() clips what reaches lower in a detail band.
Measure measure(const Band& band, QPaintDevice& device) {
    const Scale s(device);
    Measure m;
    m.height = band.heightMm * s.y;
    for (const Text& t : band.texts) {
        const QRectF r = s.rect(t.mm);
        double h = r.height();
        if (t.wrap) {
            Wrapped w(t, device, r.width());
            h = std::max(h, w.height());
            for (double b : w.lineBottoms()) m.cuts.push_back(r.top() + b);
        }
        m.height = std::max(m.height, r.top() + h);
    }
    // Texts side by side add their cuts out of order, and lay() needs them sorted for its binary
    // search.
    std::sort(m.cuts.begin(), m.cuts.end());
    return m;
}

// Draws the part [from, to) of the band (in its own rows); pictures, lines and single-line texts
// belong to the part where they start.
void draw(QPainter& p, const Band& band, QPaintDevice& device, double from = 0,
          double to = std::numeric_limits<double>::max()) {
    const Scale s(device);
    auto inside = [&](double y) { return y + 0.5 >= from && y < to; };
    for (const Picture& pic : band.pictures) {
        if (pic.image.isNull() || !inside(s.rect(pic.mm).top())) continue;
        const QRectF box = s.rect(pic.mm);
        // A 200 x 100 image in a 300 x 300 box becomes 300 x 150, placed at the box's top left.
        QSizeF size = QSizeF(pic.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(box.topLeft(), size), pic.image);
    }
    for (const Line& l : band.lines) {
        if (!inside(std::min(l.fromMm.y(), l.toMm.y()) * s.y)) continue;
        QPen pen(Qt::black);
        // A width of 0.2 mm is 2.4 pixels at 300 dpi but 0.8 at 96 dpi, which is raised to 1.
        pen.setWidthF(std::max(1.0, l.widthMm * s.y));
        p.setPen(pen);
        p.drawLine(s.point(l.fromMm), s.point(l.toMm));
    }
    p.setPen(Qt::black);
    for (const Text& t : band.texts) {
        const QRectF r = s.rect(t.mm);
        if (t.wrap) {
            // Laid out again with the device and width that measure() used, so the lines break at
            // the same places.
            Wrapped(t, device, r.width()).draw(p, r.topLeft(), from, to);
        } else if (inside(r.top())) {
            p.setFont(QFont(t.font, &device));
            p.drawText(r, int(t.alignment) | Qt::TextSingleLine, t.text);
        }
    }
}

// A piece of a detail band on a page: the band's rows [top, top + height) drawn at y.
struct Slice {
    // Index into Report::details. top counts from the start of the band, y from the top of the
    // page.
    size_t band;
    double top, height, y;
};

struct Layout {
    double width = 0, bodyTop = 0, bodyBottom = 0, footerTop = 0;
    std::vector<std::vector<Slice>> pages;
};

Band bandOf(const std::function<Band(const PageNumber&)>& fn, const PageNumber& n) {
    return fn ? fn(n) : Band{};
}

Layout lay(const Report& report, QPagedPaintDevice& device) {
    Layout l;
    const int dpi = device.logicalDpiX();
    const QRect paint = device.pageLayout().paintRectPixels(dpi);
    l.width = paint.width();
    // Header and footer keep the height they have on the first page.
    l.bodyTop = measure(bandOf(report.pageHeader, {1, 1}), device).height;
    const double footer = measure(bandOf(report.pageFooter, {1, 1}), device).height;
    l.footerTop = std::max(l.bodyTop, paint.height() - footer);
    l.bodyBottom = l.footerTop;
    // At least 1, because the loop below advances by room and would not end with 0.
    const double room = std::max(1.0, l.bodyBottom - l.bodyTop);

    l.pages.emplace_back();
    double y = l.bodyTop;
    for (size_t i = 0; i < report.details.size(); ++i) {
        const Measure m = measure(report.details[i], device);
        // A band that does not fit starts a new page, unless it is already at the top of one,
        // where moving it would only leave an empty page.
        if (y + m.height > l.bodyBottom && y > l.bodyTop) {
            l.pages.emplace_back();
            y = l.bodyTop;
        }
        // A band taller than a page goes on over the next pages, cut between its text lines.
        double top = 0;
        // With room 1000 and line bottoms at 30, 60, 90 and so on, a band of 2500 is cut at 990
        // and 1980. The rest, [1980, 2500), puts the next band 520 below bodyTop.
        while (m.height - top > room + 1e-6) {
            double cut = top + room;
            // The entry before the first one beyond the page is the last that fits. It counts only
            // if it lies past top; otherwise the cut is at the full room, so the loop still moves
            // forward.
            auto it = std::upper_bound(m.cuts.begin(), m.cuts.end(), cut);
            if (it != m.cuts.begin() && *std::prev(it) > top + 1e-6) cut = *std::prev(it);
            l.pages.back().push_back({i, top, cut - top, y});
            l.pages.emplace_back();
            y = l.bodyTop;
            top = cut;
        }
        l.pages.back().push_back({i, top, m.height - top, y});
        y += m.height - top;
    }
    return l;
}

}  // namespace

void applyPageLayout(const Report& report, QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(report.pageSize, QPageLayout::Portrait, report.marginsMm,
                                     QPageLayout::Millimeter));
}

int pageCount(const Report& report, QPagedPaintDevice& device) {
    applyPageLayout(report, device);
    return int(lay(report, device).pages.size());
}

int render(const Report& report, QPagedPaintDevice& device) {
    applyPageLayout(report, device);
    QPainter p;
    if (!p.begin(&device)) return 0;
    // The whole plan comes before the first page is painted, since headers and footers are given
    // the page total.
    const Layout l = lay(report, device);
    const int pages = int(l.pages.size());
    for (int n = 0; n < pages; ++n) {
        if (n > 0) device.newPage();
        const PageNumber number{n + 1, pages};
        draw(p, bandOf(report.pageHeader, number), device);
        for (const Slice& s : l.pages[size_t(n)]) {
            p.save();
            // Set before translate(), so it is in page pixels. It cuts off a picture or line that
            // starts in this slice and runs past its end.
            p.setClipRect(QRectF(0, s.y, l.width, s.height));
            // For a slice with top 990 and y 100 the shift is -890, so row 990 of the band lands
            // at 100.
            p.translate(0, s.y - s.top);
            draw(p, report.details[s.band], device, s.top, s.top + s.height);
            p.restore();
        }
        p.save();
        p.translate(0, l.footerTop);
        draw(p, bandOf(report.pageFooter, number), device);
        p.restore();
    }
    p.end();
    return pages;
}

QByteArray pdf(const Report& report, int* pages) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("Korav"));
        const int n = render(report, writer);
        if (pages) *pages = n;
    }
    return buffer.data();
}

Outcome writePdf(const Report& report, const std::string& path) {
    Outcome o;
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        o.error = "cannot write " + path + ": " + file.errorString().toStdString();
        return o;
    }
    const QByteArray bytes = pdf(report, &o.pages);
    if (o.pages == 0) {
        o.error = "the report could not be rendered";
        // Drops what QSaveFile has written so far, so a file already at path stays as it was.
        file.cancelWriting();
        return o;
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        o.error = "cannot write " + path + ": " + file.errorString().toStdString();
    return o;
}

Outcome printToQueue(const Report& report, const std::string& queue) {
    Outcome o;
    if (queue.empty()) {
        o.error = "no printer";
        return o;
    }
    // Rendering ends before the spooler is contacted, so a failed one leaves no job behind.
    const QByteArray bytes = pdf(report, &o.pages);
    if (o.pages == 0) {
        o.error = "the report could not be rendered";
        return o;
    }
    const print::Status s = print::sendDocument(
        queue, report.title.toStdString(),
        std::string_view(bytes.constData(), size_t(bytes.size())), "application/pdf", &o.jobId);
    if (!s.ok()) o.error = "the printer \"" + queue + "\" did not take the job: " + s.detail;
    return o;
}

}  // namespace report
