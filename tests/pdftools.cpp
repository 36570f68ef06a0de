/*
 * Runs the poppler command-line tools on a PDF file and parses their standard output into a page
 * count, word boxes, plain text and image lists. Every reader goes through runTool, which returns
 * exit code -1 and empty output when the tool did not start, ran too long or did not exit
 * normally. Each parser then finds nothing in that output: pdfPages gives -1 and the others give
 * empty results. The two image readers both skip pdfimages' two heading lines and read its columns
 * by position.
 */
#include "pdftools.h"

#include <QProcess>
#include <QRegularExpression>

namespace PdfTools {

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    // Allows ten seconds to start and two minutes to finish. On either timeout the process is
    // killed and waited for, so no child outlives the QProcess, and the untouched run (exit code
    // -1, no output) is returned.
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash also counts as -1, so callers need only compare the exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

int pdfPages(const QString &path)
{
    const ToolRun run = runTool(QStringLiteral("pdfinfo"), {path});
    // Multiline mode lets ^ and $ match at each line of pdfinfo's report. For example, the line
    // "Pages:          3" gives 3.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption).match(run.out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QVector<PdfPage> pdfWords(const QString &path)
{
    const ToolRun run = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QVector<PdfPage> pages;
    // pdftotext -bbox writes a page tag for each page, followed by one word tag per line that
    // carries the word's box.
    const QRegularExpression pageTag(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">"));
    const QRegularExpression wordTag(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">(.*)</word>"));
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        QRegularExpressionMatch match = pageTag.match(line);
        if (match.hasMatch()) {
            pages.append(PdfPage{match.captured(1).toDouble(), match.captured(2).toDouble(), {}});
            continue;
        }
        match = wordTag.match(line);
        // A word that comes before any page tag has no page to join, so it is dropped.
        if (match.hasMatch() && !pages.isEmpty()) {
            QString text = match.captured(5);
            // &amp; is undone last, so "&amp;lt;" becomes the text "&lt;" rather than "<".
            text.replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&quot;"), QLatin1String("\""))
                .replace(QLatin1String("&apos;"), QLatin1String("'"))
                .replace(QLatin1String("&amp;"), QLatin1String("&"));
            pages.last().words.append(Word{text, match.captured(1).toDouble(),
                                           match.captured(2).toDouble(), match.captured(3).toDouble(),
                                           match.captured(4).toDouble()});
        }
    }
    return pages;
}

QString pdfText(const QString &path)
{
    return runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).out;
}

QHash<int, int> pdfImagesPerPage(const QString &path)
{
    const ToolRun run = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QHash<int, int> pages;
    // Two heading lines, then one line per image, its page number first.
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Starts at 2 to skip the headings. simplified() squeezes the column padding so that section 0
    // is the page number. For example, "   1     0 image ..." counts one image on page 1.
    for (int i = 2; i < lines.size(); ++i)
        ++pages[lines.at(i).simplified().section(QLatin1Char(' '), 0, 0).toInt()];
    return pages;
}

int pdfImageCount(const QString &path)
{
    int count = 0;
    // Adds up the counts over all pages, so a file without images gives 0.
    for (int images : pdfImagesPerPage(path))
        count += images;
    return count;
}

QVector<QSize> pdfImageSizes(const QString &path)
{
    const ToolRun run = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QVector<QSize> sizes;
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).simplified().split(QLatin1Char(' '));
        // Column 2 holds the type, so only lines of type "image" count. Columns 3 and 4 give the
        // width and height. Lines with fewer than five columns are skipped.
        if (fields.size() > 4 && fields.at(2) == QLatin1String("image"))
            sizes << QSize(fields.at(3).toInt(), fields.at(4).toInt());
    }
    return sizes;
}

} // namespace PdfTools
