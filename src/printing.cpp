#include "printing.h"

#include "catalogue.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <private/qfont_p.h>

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

QString rowLine(const TableText &table, const QStringList &cells, const QString &documents)
{
    QString line = QStringLiteral("<tr>");
    for (int column = 0; column < table.headers.size(); ++column) {
        if (table.hidden.value(column))
            continue;
        const QString text = cellText(cells.value(column));
        line += QLatin1String("<td bkcolor=0>")
                + (text.isEmpty() ? QStringLiteral("&nbsp;") : text.toHtmlEscaped())
                + QLatin1String("</td>");
        if (column != PictureColumn)
            continue;
        const QString name = cellText(cells.value(NameColumn));
        qDebug().noquote() << picturePath(documents, name);
        const QString source = text.isEmpty() ? Catalogue::picturePath(documents, name) : text;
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

// Fills pages of `height` from the top, each ending at the last row edge
// that fits, so no row is cut unless it is taller than a page; every page
// after the first starts with a copy of the header row.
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

    const qreal header = plan.headerBottom - plan.headerTop;
    qreal top = 0;
    int next = 0;
    do {
        const qreal room = plan.slices.isEmpty() || header >= height / 2 ? height : height - header;
        while (next < edges.size() && edges.at(next) <= top)
            ++next;
        int last = next;
        while (last + 1 < edges.size() && edges.at(last + 1) <= top + room)
            ++last;
        const qreal bottom = last < edges.size() && edges.at(last) <= top + room ? edges.at(last) : top + room;
        plan.slices.append(qMakePair(top, bottom));
        top = bottom;
    } while (top < end);
    return plan;
}

// Same for the PDF and for the layout-only measure, so both lay out alike.
PagePlan layOutOnPages(QTextDocument *document, const QString &html, const QSizeF &page)
{
    // The size the table's own cells use after a refill.
    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    document->setDefaultFont(font);
    document->setHtml(html);
    // The pages are cut here, between rows. Qt's own pagination splits a
    // row's lines across pages, and its repeated header walks all of the
    // table's pages for each page drawn, which makes long prints quadratic.
    if (QTextTable *table = printedTable(document)) {
        QTextTableFormat format = table->format();
        format.setHeaderRowCount(0);
        table->setFormat(format);
    }
    document->setTextWidth(page.width());
    return planPages(document, page.height());
}

void drawSlice(QPainter *painter, QAbstractTextDocumentLayout *layout, const QRectF &slice, qreal at)
{
    painter->save();
    painter->translate(0, at - slice.top());
    painter->setClipRect(slice);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = slice;
    layout->draw(painter, context);
    painter->restore();
}

} // namespace

QString cellText(const QString &display)
{
    return display.simplified();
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
    for (const QStringList &cells : table.cells)
        lines << rowLine(table, cells, documents);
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

int layOut(QTextDocument *document, const QString &html)
{
    return layOutOnPages(document, html, pageBodySize()).slices.size();
}

bool writePdf(const QString &html, const QString &path)
{
    QPdfWriter writer(path);
    setUpPdfWriter(&writer);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;

    QTextDocument document;
    const QSizeF page = bodySize(writer);
    const PagePlan plan = layOutOnPages(&document, html, page);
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

} // namespace Printing
