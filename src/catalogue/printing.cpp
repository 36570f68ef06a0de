#include "printing.h"

#include "catalogue.h"
#include "picturereader.h"
#include "recordrows.h"
#include "tempfiles.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <private/qfont_p.h>

#include <algorithm>

namespace Printing {

namespace {

QString headerLine(const TableText &table)
{
    QString line = QStringLiteral("<thead><tr bgcolor=#f0f0f0>");
    for (int column = 0; column < table.headers.size(); ++column) {
        if (table.hidden.value(column))
            continue;
        line += QLatin1String("<th>") + table.headers.at(column).toHtmlEscaped() + QLatin1String("</th>");
    }
    return line + QLatin1String("</tr></thead>");
}

// The document takes an image source as a URL and decodes it into a file
// name, so a plain path would turn a "%2F" in a name into a slash; the
// encoded file URL names exactly the file.
QString pictureSource(const QString &file)
{
    return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
}

// The file whose picture row `row` prints: the one its picture cell shows,
// or none for the placeholder. Where the cell's is not known, the file the
// table's lookup finds under the Name as the cell holds it, else the Name's
// picture file, which prints nothing when it is missing. Never the file the
// simplified Name spells: that may be another record's picture, or one no
// record has.
QString rowPictureFile(const TableText &table, int row, const QString &documents)
{
    if (row < table.pictures.size())
        return table.pictures.at(row).file;
    const QString name = table.cells.at(row).value(NameColumn);
    // A name the table refuses to read a picture under gets no picture
    // here either, rather than a file from outside Images.
    if (!Catalogue::nameStaysInFolder(name))
        return QString();
    QFile picture;
    if (PictureReader::openPicture(Catalogue::imagesFolder(documents) + QLatin1Char('/') + name, &picture))
        return picture.fileName();
    return Catalogue::picturePath(documents, name);
}

QString rowLine(const TableText &table, int row, const QString &documents)
{
    const QStringList &cells = table.cells.at(row);
    QString line = QStringLiteral("<tr>");
    for (int column = 0; column < table.headers.size(); ++column) {
        if (table.hidden.value(column))
            continue;
        const QString text = cellText(cells.value(column));
        line += QLatin1String("<td bkcolor=0>")
                + (text.isEmpty() ? QStringLiteral("&nbsp;") : breakable(text).toHtmlEscaped())
                + QLatin1String("</td>");
        if (column != PictureColumn)
            continue;
        qDebug().noquote() << picturePath(documents, cellText(cells.value(NameColumn)));
        const QString source = text.isEmpty() ? pictureSource(rowPictureFile(table, row, documents)) : text;
        if (source.isEmpty())
            continue;
        line += QLatin1String("<img src=\"") + source.toHtmlEscaped() + QLatin1String("\">");
    }
    return line + QLatin1String("</tr>");
}

// Factor from the document's layout units to the writer's device units.
qreal layoutScale(const QPdfWriter &writer)
{
    return qreal(writer.resolution()) / qt_defaultDpiY();
}

QSizeF bodySize(const QPdfWriter &writer)
{
    const QRect body = writer.pageLayout().paintRectPixels(writer.resolution());
    return QSizeF(body.size()) / layoutScale(writer);
}

void setUpPdfWriter(QPdfWriter *writer)
{
    writer->setPageSize(QPageSize(QPageSize::A4));
}

// Where the pages of a laid-out table are cut, in layout units.
struct PagePlan
{
    QVector<QPair<qreal, qreal>> slices;   // per page: top and bottom of its part of the document
    qreal headerTop = 0;                   // the header row, repeated on every later page
    qreal headerBottom = 0;
};

QTextTable *printedTable(QTextDocument *document)
{
    const QList<QTextFrame *> frames = document->rootFrame()->childFrames();
    for (QTextFrame *frame : frames) {
        if (auto *table = qobject_cast<QTextTable *>(frame))
            return table;
    }
    return nullptr;
}

// Top edge of every table row, taken from where the layout put the first
// line of each of its cells.
QVector<qreal> rowTops(QTextDocument *document, QTextTable *table)
{
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const QTextTableFormat format = table->format();
    const qreal above = format.cellPadding() + format.border();
    QVector<qreal> tops;
    tops.reserve(table->rows());
    for (int row = 0; row < table->rows(); ++row) {
        qreal top = -1;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextBlock block = table->cellAt(row, column).begin().currentBlock();
            if (!block.isValid())
                continue;
            const qreal y = layout->blockBoundingRect(block).top() - above;
            top = top < 0 ? y : qMin(top, y);
        }
        tops << qMax<qreal>(top, tops.isEmpty() ? 0 : tops.last());
    }
    return tops;
}

// Blocks longer than this many characters may run over a page.
constexpr int CachedBlockLength = 2048;

// How far, in layout units, a line may reach over a page cut and still count
// as lying on one side of it.
constexpr qreal CutSlack = 3;

// Where no line of text lies across: the spans of all text lines of the
// document, merged, sorted by their top.
QVector<QPair<qreal, qreal>> lineSpans(QTextDocument *document)
{
    QVector<QPair<qreal, qreal>> spans;
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *lines = block.layout();
        if (!lines)
            continue;
        const qreal offset = layout->blockBoundingRect(block).top() - lines->boundingRect().top();
        // A line's box reaches a little into the next one (the font's
        // leading is negative), so within a block a line starts where the
        // one before it ends: a cut there leaves every glyph of the upper line
        // on its page.
        qreal previousBottom = -1;
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal top = i > 0 ? qMax(line.y(), previousBottom) : line.y();
            previousBottom = line.y() + line.height();
            spans.append(qMakePair(offset + top, offset + qMax(top, previousBottom)));
        }
    }
    std::sort(spans.begin(), spans.end());
    QVector<QPair<qreal, qreal>> merged;
    for (const auto &span : spans) {
        if (!merged.isEmpty() && span.first < merged.last().second - CutSlack)
            merged.last().second = qMax(merged.last().second, span.second);
        else
            merged.append(span);
    }
    return merged;
}

// The lowest place on the page, below `floor` and not below `limit`, that
// cuts through no line; `limit` itself when there is none (one line or
// overlapping lines fill all of it).
qreal cleanCut(const QVector<QPair<qreal, qreal>> &spans, qreal floor, qreal limit)
{
    auto after = std::upper_bound(spans.begin(), spans.end(), limit,
                                  [](qreal y, const QPair<qreal, qreal> &span) { return y < span.first; });
    if (after == spans.begin())
        return limit;
    const QPair<qreal, qreal> &span = *(after - 1);
    if (span.second <= limit)
        return limit;
    return span.first > floor ? span.first : limit;
}

// Fills pages of `height` from the top, each ending at the last row edge
// that fits, so no row is cut unless it is taller than a page; such a row
// starts on the page it follows and is cut between its lines of text, so
// that no line is split in two. Every page after the first starts with a copy
// of the header row.
PagePlan planPages(QTextDocument *document, qreal height)
{
    PagePlan plan;
    QTextTable *table = printedTable(document);
    QVector<qreal> edges;
    qreal end = document->size().height();
    if (table) {
        const QVector<qreal> tops = rowTops(document, table);
        end = document->documentLayout()->frameBoundingRect(table).bottom();
        if (tops.size() > 1) {
            plan.headerTop = tops.at(0);
            plan.headerBottom = tops.at(1);
        }
        edges = tops.mid(1);
    }
    edges << end;
    // Only a row taller than a page needs its lines; most prints have none.
    QVector<QPair<qreal, qreal>> spans;
    bool spansKnown = false;
    auto cutBetweenLines = [&](qreal floor, qreal limit) {
        if (!spansKnown) {
            spans = lineSpans(document);
            spansKnown = true;
        }
        return cleanCut(spans, floor, limit);
    };

    const qreal header = plan.headerBottom - plan.headerTop;
    const qreal laterRoom = header >= height / 2 ? height : height - header;
    qreal top = 0;
    int next = 0;
    do {
        const qreal room = plan.slices.isEmpty() ? height : laterRoom;
        while (next < edges.size() && edges.at(next) <= top)
            ++next;
        int last = next;
        while (last + 1 < edges.size() && edges.at(last + 1) <= top + room)
            ++last;
        qreal bottom;
        if (last < edges.size() && edges.at(last) <= top + room) {
            bottom = edges.at(last);
            if (last + 1 < edges.size() && edges.at(last + 1) - bottom > laterRoom)
                bottom = cutBetweenLines(top, top + room);
        } else {
            bottom = cutBetweenLines(top, top + room);
        }
        plan.slices.append(qMakePair(top, bottom));
        top = bottom;
    } while (top < end);
    return plan;
}

// The file an image element's source names, as Qt's own loading would
// read it; empty for a source that names none.
QString sourceFile(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.scheme().isEmpty() ? url.path() : QString();
}

// Gives the document the picture of one image source; false when there is
// none to give.
bool givePicture(QTextDocument *document, const QString &source, const Pictures &pictures)
{
    // Qt's image handler takes ":/" sources for resources, and looks the
    // resource up under the source resolved against the document's base.
    const QUrl url(source.startsWith(QLatin1String(":/")) ? QLatin1String("qrc") + source : source);
    const QString file = sourceFile(url);
    if (file.isEmpty())
        return false;
    const QUrl name = document->baseUrl().resolved(url);
    const auto shown = pictures.constFind(file);
    if (shown != pictures.constEnd()) {
        // The table's own picture, shared, not a second copy of it.
        document->addResource(QTextDocument::ImageResource, name, *shown);
        return true;
    }
    // No larger than the part a cell shows, as the table holds it.
    QFile picture;
    const QImage image = PictureReader::openRegular(file, &picture) ? RecordRows::cellImage(&picture) : QImage();
    if (image.isNull())
        return false;
    document->addResource(QTextDocument::ImageResource, name, image);
    return true;
}

// Every image of the document gets its picture before the layout asks for
// one: the document's own loading decodes any file whole, and for a
// picture it finds nothing for it decodes the file again by its name. An
// image that gets none is taken out, so that nothing is printed for it.
void givePictures(QTextDocument *document, const Pictures &pictures)
{
    QHash<QString, bool> given;
    QVector<QPair<int, int>> refused;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            const QString source = format.toImageFormat().name();
            auto known = given.find(source);
            if (known == given.end())
                known = given.insert(source, givePicture(document, source, pictures));
            if (!*known)
                refused.append(qMakePair(fragment.position(), fragment.length()));
        }
    }
    if (refused.isEmpty())
        return;
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (int i = refused.size() - 1; i >= 0; --i) {
        cursor.setPosition(refused.at(i).first);
        cursor.setPosition(refused.at(i).first + refused.at(i).second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
}

// Same for the PDF and for the layout-only measure, so both lay out alike.
PagePlan layOutOnPages(QTextDocument *document, const QString &html, const QSizeF &page, const Pictures &pictures)
{
    // The size the table's own cells use after a refill.
    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    document->setDefaultFont(font);
    document->setHtml(html);
    givePictures(document, pictures);
    // The pages are cut here, between rows. Qt's own pagination splits a
    // row's lines across pages, and its repeated header walks all of the
    // table's pages for each page drawn, which makes long prints quadratic.
    if (QTextTable *table = printedTable(document)) {
        QTextTableFormat format = table->format();
        format.setHeaderRowCount(0);
        table->setFormat(format);
    }
    // A block's layout drops its shaped text after laying out and builds it
    // again, for the whole block, every time the block is drawn; a block
    // that runs over many pages is drawn once per page, which made the
    // print quadratic in its length. Those blocks keep what they built.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.length() > CachedBlockLength)
            block.layout()->setCacheEnabled(true);
    }
    document->setTextWidth(page.width());
    return planPages(document, page.height());
}

void drawSlice(QPainter *painter, QAbstractTextDocumentLayout *layout, const QRectF &slice, qreal at)
{
    painter->save();
    painter->translate(0, at - slice.top());
    painter->setClipRect(slice);
    // The layout draws every line that touches its clip (and, clipped away,
    // the one above it): a line that starts at the cut below belongs to the
    // next page only, one that ends at the cut above to the page before.
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = slice.adjusted(0, CutSlack, 0, -CutSlack);
    layout->draw(painter, context);
    painter->restore();
}

bool paintPdf(const QString &html, QIODevice *device, const Pictures &pictures)
{
    QPdfWriter writer(device);
    setUpPdfWriter(&writer);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;

    QTextDocument document;
    const QSizeF page = bodySize(writer);
    const PagePlan plan = layOutOnPages(&document, html, page, pictures);
    const qreal scale = layoutScale(writer);
    const qreal width = qMax(page.width(), document.size().width());
    const QRectF header(0, plan.headerTop, width, plan.headerBottom - plan.headerTop);

    QAbstractTextDocumentLayout *layout = document.documentLayout();
    for (int index = 0; index < plan.slices.size(); ++index) {
        if (index > 0)
            writer.newPage();
        const qreal top = plan.slices.at(index).first;
        const qreal bottom = plan.slices.at(index).second;
        painter.save();
        painter.scale(scale, scale);
        qreal at = 0;
        if (index > 0 && !header.isEmpty() && header.height() + bottom - top <= page.height() + 0.5) {
            drawSlice(&painter, layout, header, 0);
            at = header.height();
        }
        drawSlice(&painter, layout, QRectF(0, top, width, bottom - top), at);
        painter.restore();
    }
    return painter.end();
}

} // namespace

QString cellText(const QString &display)
{
    return display.simplified();
}

QString breakable(const QString &text)
{
    // Each line of a stretch without a break opportunity costs the layout a
    // look to the stretch's end before it falls back to breaking anywhere,
    // which makes the layout quadratic in the stretch's length. Within
    // stretches too long for a line of the print, a zero-width space between
    // graphemes lays them out in linear time. The lines differ in one way: a
    // stretch that follows other text on its line starts on that line and
    // fills it to the right margin, where without the spaces it would start
    // on a new line, so its later lines break at other places. A stretch that
    // starts its line breaks as it would without them.
    if (text.size() <= LongestUnbrokenRun)
        return text;
    QString result;
    result.reserve(text.size() + text.size() / 4);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    int start = 0;
    for (int end = lines.toNextBoundary(); end > 0; end = lines.toNextBoundary()) {
        // The blanks that end a stretch are its break opportunity already.
        int stretchEnd = end;
        while (stretchEnd > start && text.at(stretchEnd - 1).isSpace())
            --stretchEnd;
        if (stretchEnd - start <= LongestUnbrokenRun) {
            result += text.midRef(start, end - start);
        } else {
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData() + start,
                                          stretchEnd - start);
            int from = 0;
            for (int to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
                if (from > 0)
                    result += ZeroWidthSpace;
                result += text.midRef(start + from, to - from);
                from = to;
            }
            result += text.midRef(stretchEnd, end - stretchEnd);
        }
        start = end;
    }
    return result;
}

QString picturePath(const QString &documents, const QString &name)
{
    return QLatin1Char('"') + Catalogue::picturePath(documents, name) + QLatin1Char('"');
}

QString tableHtml(const TableText &table, const QString &documents)
{
    QStringList lines;
    lines.reserve(table.cells.size() + 12);
    lines << QStringLiteral("<html>")
          << QStringLiteral("<head>")
          << QStringLiteral("<meta Content=\"Text/html; charset=Windows-1251\">")
          << QStringLiteral("<title>%1</title>").arg(QStringLiteral("1111"))
          << QStringLiteral("</head>")
          << QStringLiteral("<body bgcolor=#ffffff link=#5000A0>")
          << QStringLiteral("<table border=1 cellspacing=0 cellpadding=2>")
          << headerLine(table);
    for (int row = 0; row < table.cells.size(); ++row)
        lines << rowLine(table, row, documents);
    lines << QStringLiteral("</table>")
          << QStringLiteral("</body>")
          << QStringLiteral("</html>");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QSizeF pageBodySize()
{
    QPdfWriter writer(QString{});
    setUpPdfWriter(&writer);
    return bodySize(writer);
}

Pictures tablePictures(const TableText &table)
{
    Pictures pictures;
    for (const CellPicture &cell : table.pictures) {
        if (!cell.file.isEmpty() && !cell.picture.isNull())
            pictures.insert(cell.file, cell.picture);
    }
    return pictures;
}

int layOut(QTextDocument *document, const QString &html, const Pictures &pictures)
{
    return layOutOnPages(document, html, pageBodySize(), pictures).slices.size();
}

bool writePdf(const QString &html, const QString &path, const Pictures &pictures)
{
    const QFileInfo target(path);
    // Print tells nothing, so the reason goes unused.
    QString reason;
    return TempFiles::replace(
        path, target.absolutePath(), [&](QFileDevice *file) { return paintPdf(html, file, pictures); }, &reason);
}

} // namespace Printing
