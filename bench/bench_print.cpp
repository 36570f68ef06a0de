// Times File > Print for a synthetic catalogue with a picture per record,
// beside the floor: setHtml plus the paged layout of the same HTML, without
// painting. The pictures are read first as the table's refill reads them,
// and the print takes the table's own, as the window's does; beside the
// memory the table holds stands the peak of the print itself. Run by hand:
// bench_print [rows...] (default 1000 5000).
// bench_print long [KiB...] (default 64 256 1024) times instead the print of
// one record whose Description is that long without a blank.
// bench_print lying prints 12 records whose small picture files decode huge
// (4 GIFs of 100 x 100 on a 16000 x 16000 screen, 4 ICOs holding a 16000 x
// 16000 PNG, 4 PNGs of 8192 x 8192). Goal: within 400 MiB and 15 s.
// bench_print costly prints 12 records whose small picture files are dear
// to read (4 PNGs with ten 7.9 MB zTXt chunks, 4 progressive 4096 x 4096
// JPEGs of 1,000 scans, 4 ICNS files of one 4 MiB ICN# element). Goal:
// within 400 MiB and 15 s.
#include "login.h"
#include "printing.h"
#include "recordrows.h"

#include "benchhome.h"
#include "benchmemory.h"
#include "hugepictures.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

// One record whose Description has no blank and no other break opportunity.
Printing::TableText longRecord(int kib)
{
    Printing::TableText table = catalogue(1);
    QString description;
    description.reserve(kib * 1024);
    for (int i = 0; i < kib * 1024; ++i)
        description += QLatin1Char("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 52]);
    table.cells[0][2] = description;
    return table;
}

// The table's pictures, read as the refill reads them. Returns the memory
// they took, in MiB.
double readTablePictures(Printing::TableText *table)
{
    const double before = BenchMemory::residentMiB();
    table->pictures.clear();
    for (const QStringList &cells : table->cells) {
        Printing::CellPicture cell;
        cell.picture = RecordRows::picture(cells.value(Printing::NameColumn), &cell.file);
        table->pictures << cell;
    }
    return BenchMemory::residentMiB() - before;
}

struct Timing
{
    double print = 0, floor = 0, printCpu = 0, floorCpu = 0;
    double tableMiB = 0, printPeakMiB = 0;
    int pages = 0;
    bool written = false;
};

Timing timePrint(Printing::TableText table, const QString &documents, const QString &pdf)
{
    Timing timing;
    timing.tableMiB = readTablePictures(&table);
    const Printing::Pictures pictures = Printing::tablePictures(table);
    const QString html = Printing::tableHtml(table, documents);
    QElapsedTimer timer;
    timer.start();
    std::clock_t cpu = std::clock();
    {
        QTextDocument document;
        timing.pages = Printing::layOut(&document, html, pictures);
    }
    timing.floor = timer.nsecsElapsed() / 1e9;
    timing.floorCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;

    BenchMemory::resetPeak();
    const double before = BenchMemory::peakMiB();
    timer.restart();
    cpu = std::clock();
    timing.written = Printing::writePdf(Printing::tableHtml(table, documents), pdf, pictures);
    timing.print = timer.nsecsElapsed() / 1e9;
    timing.printPeakMiB = BenchMemory::peakMiB() - before;
    timing.printCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    return timing;
}

void printTiming(int size, const Timing &t)
{
    std::printf("%6d %6d %10.3f %10.3f %8.2f %10.3f %10.3f %10.1f %10.1f %10.1f%s\n", size, t.pages, t.print, t.floor,
                t.print / t.floor, t.printCpu, t.floorCpu, t.tableMiB, t.printPeakMiB, BenchMemory::peakMiB(),
                t.written ? "" : "  (the PDF file could not be written)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);

    const bool longTexts = argc > 1 && QLatin1String(argv[1]) == QLatin1String("long");
    const bool costly = argc > 1 && QLatin1String(argv[1]) == QLatin1String("costly");
    const bool lying = costly || (argc > 1 && QLatin1String(argv[1]) == QLatin1String("lying"));
    QList<int> counts;
    for (int i = longTexts || lying ? 2 : 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = longTexts ? QList<int>{64, 256, 1024} : QList<int>{1000, 5000};

    // Where the table reads its pictures.
    const QString documents = Login::Downloadfolder;
    const QString pdf = documents + QLatin1String("/myfile.pdf");
    // Wall time is the figure; process CPU time beside it shows how much of it
    // a busy machine added.
    // table MiB: what the table's pictures hold; print MiB: the print's own
    // peak above what the process held before it; total MiB: the process's
    // peak since then.
    std::printf("%6s %6s %10s %10s %8s %10s %10s %10s %10s %10s\n", longTexts ? "KiB" : "rows", "pages", "print (s)",
                "floor (s)", "ratio", "print cpu", "floor cpu", "table MiB", "print MiB", "total MiB");
    // The first print loads fonts and image plug-ins; keep that out of the figures.
    makePictures(documents, 20);
    Printing::writePdf(Printing::tableHtml(catalogue(20), documents), pdf);

    if (lying) {
        QDir(documents + QLatin1String("/Loomcase/Images")).removeRecursively();
        QDir().mkpath(documents + QLatin1String("/Loomcase/Images"));
        const QVector<HugePictures::Sample> set = costly ? HugePictures::costlySet() : HugePictures::lyingSet();
        for (int row = 0; row < 12; ++row) {
            const HugePictures::Sample &sample = set[row % 3];
            QFile file(documents + QLatin1String("/Loomcase/Images/") + recordName(row) + QLatin1Char('.') + sample.suffix);
            if (!file.open(QIODevice::WriteOnly) || file.write(sample.bytes) != sample.bytes.size())
                return 1;
        }
        const Timing timing = timePrint(catalogue(12), documents, pdf);
        printTiming(12, timing);
        const bool met = BenchMemory::peakMiB() < 400 && timing.print <= 15;
        std::printf("goal: the print within 400 MiB and 15 s: %s\n", met ? "met" : "MISSED");
        return 0;
    }
    if (longTexts) {
        makePictures(documents, 1);
        for (int kib : counts)
            printTiming(kib, timePrint(longRecord(kib), documents, pdf));
        return 0;
    }
    for (int rows : counts) {
        makePictures(documents, rows);
        printTiming(rows, timePrint(catalogue(rows), documents, pdf));
    }
    return 0;
}
