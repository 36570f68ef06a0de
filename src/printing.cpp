#include "printing.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <private/qfont_p.h>

namespace Printing {

namespace {

// The picture path without its quotes.
QString pictureFile(const QString &documents, const QString &name)
{
    return documents + QLatin1String("/Loomcase/Images/") + name + QLatin1String(".png");
}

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
        const QString source = text.isEmpty() ? pictureFile(documents, name) : text;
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

// Same for the PDF and for the layout-only measure, so both lay out alike.
int layOutOnPages(QTextDocument *document, const QString &html, const QSizeF &page)
{
    // The size the table's own cells use after a refill.
    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    document->setDefaultFont(font);
    document->setHtml(html);
    // Qt repeats a table's header rows on every page by walking all of the
    // table's pages each time one page is drawn, which makes a long print
    // quadratic in its length; the header is printed once, on the first page.
    const QList<QTextFrame *> frames = document->rootFrame()->childFrames();
    for (QTextFrame *frame : frames) {
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            QTextTableFormat format = table->format();
            format.setHeaderRowCount(0);
            table->setFormat(format);
        }
    }
    document->setPageSize(page);
    return document->pageCount();
}

} // namespace

QString cellText(const QString &display)
{
    return display.simplified();
}

QString picturePath(const QString &documents, const QString &name)
{
    return QLatin1Char('"') + pictureFile(documents, name) + QLatin1Char('"');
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
    return layOutOnPages(document, html, pageBodySize());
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
    const int pages = layOutOnPages(&document, html, page);
    const qreal scale = layoutScale(writer);

    QAbstractTextDocumentLayout *layout = document.documentLayout();
    QAbstractTextDocumentLayout::PaintContext context;
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            writer.newPage();
        const QRectF slice(QPointF(0, index * page.height()), page);
        painter.save();
        painter.scale(scale, scale);
        painter.translate(0, -slice.top());
        painter.setClipRect(slice);
        context.clip = slice;
        layout->draw(&painter, context);
        painter.restore();
    }
    return painter.end();
}

} // namespace Printing
