// Times File > Print for a synthetic catalogue with a picture per record,
// beside the floor: setHtml plus the paged layout of the same HTML, without
// painting. Run by hand: bench_print [rows...] (default 1000 5000).
#include "printing.h"

#include "benchhome.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QTextDocument>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <unistd.h>

namespace {

void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

QString recordName(int row)
{
    return QStringLiteral("Face %1").arg(row, 5, 10, QLatin1Char('0'));
}

// One picture per record, the size the Image button stores.
void makePictures(const QString &documents, int rows)
{
    const QString images = documents + QLatin1String("/Loomcase/Images");
    QDir().mkpath(images);
    for (int row = 0; row < rows; ++row) {
        const QString path = images + QLatin1Char('/') + recordName(row) + QLatin1String(".png");
        if (QFileInfo::exists(path))
            continue;
        // A face-like picture rather than a flat colour, so that decoding and
        // embedding cost what a real screenshot costs.
        QImage picture(144, 168, QImage::Format_RGB32);
        QLinearGradient gradient(0, 0, 144, 168);
        gradient.setColorAt(0, QColor::fromHsv(row * 37 % 360, 160, 220));
        gradient.setColorAt(1, Qt::black);
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), gradient);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawEllipse(QRectF(12, 24, 120, 120));
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("%1:%2").arg(row % 24).arg(row % 60));
        painter.end();
        picture.save(path);
    }
}

Printing::TableText catalogue(int rows)
{
    Printing::TableText table;
    table.headers = QStringList{"Name", "Screenshot", "Description", "Link", "Version",
                                "Developer", "Category", "Comentary", "MyID"};
    table.hidden = QVector<bool>{false, false, false, false, false, false, false, false, true};
    table.cells.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        table.cells << QStringList{recordName(row), QString(),
                                   QStringLiteral("A watchface with <b>& a longer description of what it shows"),
                                   QStringLiteral("https://example.org/faces/%1").arg(row),
                                   QStringLiteral("1.%1").arg(row % 10),
                                   QStringLiteral("Developer %1").arg(row % 17),
                                   QStringLiteral("Category %1").arg(row % 5),
                                   QStringLiteral("Comment"),
                                   QStringLiteral("2024-01-01-00-00-%1").arg(row)};
    }
    return table;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);

    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {1000, 5000};

    const QString documents = QDir::homePath() + QLatin1String("/Documents");
    const QString pdf = documents + QLatin1String("/myfile.pdf");
    // Wall time is the figure; process CPU time beside it shows how much of it
    // a busy machine added.
    std::printf("%6s %6s %10s %10s %8s %10s %10s\n", "rows", "pages", "print (s)", "floor (s)", "ratio",
                "print cpu", "floor cpu");
    // The first print loads fonts and image plug-ins; keep that out of the figures.
    makePictures(documents, 20);
    Printing::writePdf(Printing::tableHtml(catalogue(20), documents), pdf);

    for (int rows : counts) {
        makePictures(documents, rows);
        const Printing::TableText table = catalogue(rows);
        const QString html = Printing::tableHtml(table, documents);

        QElapsedTimer timer;
        timer.start();
        std::clock_t cpu = std::clock();
        int pages = 0;
        {
            QTextDocument document;
            pages = Printing::layOut(&document, html);
        }
        const double floor = timer.nsecsElapsed() / 1e9;
        const double floorCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;

        timer.restart();
        cpu = std::clock();
        const bool written = Printing::writePdf(Printing::tableHtml(table, documents), pdf);
        const double print = timer.nsecsElapsed() / 1e9;
        const double printCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;

        std::printf("%6d %6d %10.3f %10.3f %8.2f %10.3f %10.3f%s\n", rows, pages, print, floor, print / floor,
                    printCpu, floorCpu, written ? "" : "  (the PDF file could not be written)");
        std::fflush(stdout);
    }
    return 0;
}
