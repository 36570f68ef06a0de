#ifndef PDFTOOLS_H
#define PDFTOOLS_H

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// Reads a PDF file back with the poppler and qpdf tools (./run-tests
// installs them), for tests of the print.
namespace PdfTools {

struct ToolRun
{
    int exitCode = -1;
    QString out;
};

// Runs a tool to its end (two minutes at most) and keeps its standard output.
ToolRun runTool(const QString &program, const QStringList &arguments);

int pdfPages(const QString &path);

struct Word
{
    QString text;
    double xMin, yMin, xMax, yMax;
};

struct PdfPage
{
    double width = 0, height = 0;
    QVector<Word> words;
};

// The words of every page with their boxes in points, as pdftotext finds them.
QVector<PdfPage> pdfWords(const QString &path);

// The text of every page, in reading order, as pdftotext gives it.
QString pdfText(const QString &path);

// Images per page (1-based page numbers), as pdfimages lists them.
QHash<int, int> pdfImagesPerPage(const QString &path);
int pdfImageCount(const QString &path);
// The width and height of every picture in the file (masks left out).
QVector<QSize> pdfImageSizes(const QString &path);

} // namespace PdfTools

#endif // PDFTOOLS_H
