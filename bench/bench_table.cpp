// Times the catalogue table's refill and one search keystroke on synthetic
// catalogues, each beside its floor: the same statement and the same picture
// decoding with no table at all. First it shows 100 records whose pictures
// are 4000 x 4000 PNG files (case "memory"), then 12 records whose small
// picture files decode huge (case "lying"), then 12 whose small picture
// files are dear to read (case "costly"), each with its peak memory, and
// 12 records with two 1 MiB texts each (case "long cells"): the refill and
// one full paint of the table.
//
//   bench_table [repeats [case]]   repeats default 7; the median is shown.
//                                  `case` runs only the cases whose name holds it.
//
// Runs headless (QT_QPA_PLATFORM=offscreen unless set) in a temporary HOME,
// so the catalogue it makes never touches the user's Documents.
#include "catalogue.h"
#include "login.h"
#include "recordrows.h"

#include "benchhome.h"
#include "benchmemory.h"
#include "hugepictures.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>


// The first show would bring up a catalogue from the library archive over
// the synthetic one; the benchmark shows the window without it.
class LoginTestAccess
{
public:
    static void skipBringUp(Login &window) { window.broughtUp = true; }
};

namespace {

// Every record without a picture writes its debug line; both the refill and
// its floor write them, and the terminal should not be what is timed.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

QByteArray screenshotPng()
{
    QImage image(144, 168, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xff, (y * 3) & 0xff, (x * y) & 0xff));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The picture file of record `index`: its suffix and its bytes, or no
// bytes for a record without a picture.
using PictureFor = std::function<QPair<QString, QByteArray>(int index)>;

PictureFor samePng(const QByteArray &png)
{
    return [png](int) { return qMakePair(QStringLiteral("png"), png); };
}

// A fresh catalogue of `count` watchfaces named Face00000.., each with its
// picture file from `pictureFor`.
bool makeCatalogue(int count, const PictureFor &pictureFor)
{
    const QString docs = Login::Downloadfolder;
    QDir(Catalogue::workingFolder(docs)).removeRecursively();
    if (!QDir().mkpath(Catalogue::imagesFolder(docs)) || !QDir().mkpath(Catalogue::watchfacesFolder(docs)))
        return false;
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(Catalogue::databasePath(docs));
        ok = db.open();
        QSqlQuery query(db);
        for (const char *statement : {"CREATE TABLE WatchFace (Name, O1, O2, O3, O4, O5, O6, O7, MyID)",
                                      "CREATE TABLE WatchApp (Name, O1, O2, O3, O4, O5, O6, O7, MyID)",
                                      "CREATE TABLE Nastroyki (G1, P1, N1)",
                                      "INSERT INTO Nastroyki (rowid, G1, P1, N1) VALUES (1, '1', 'p1', '1')"})
            ok = ok && query.exec(QLatin1String(statement));
        ok = ok && db.transaction();
        ok = ok && query.prepare(QStringLiteral("INSERT INTO WatchFace VALUES (?, '', ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; ok && i < count; ++i) {
            const QString name = QStringLiteral("Face%1").arg(i, 5, 10, QLatin1Char('0'));
            query.addBindValue(name);
            query.addBindValue(QStringLiteral("A watchface with a description of some length, number %1").arg(i));
            query.addBindValue(QStringLiteral("https://example.org/faces/%1").arg(i));
            query.addBindValue(QStringLiteral("1.%1").arg(i % 17));
            query.addBindValue(QStringLiteral("Developer %1").arg(i % 41));
            query.addBindValue(QStringLiteral("Category %1").arg(i % 7));
            query.addBindValue(QStringLiteral("Comment %1").arg(i));
            query.addBindValue(Catalogue::timeKey(QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(i)));
            ok = query.exec();
            const QPair<QString, QByteArray> picture = pictureFor(i);
            if (ok && !picture.second.isEmpty()) {
                QFile file(Catalogue::imagesFolder(docs) + QLatin1Char('/') + name + QLatin1Char('.') + picture.first);
                ok = file.open(QIODevice::WriteOnly) && file.write(picture.second) == picture.second.size();
            }
        }
        ok = ok && db.commit();
        if (!ok)
            std::fprintf(stderr, "bench_table: %s\n", qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

// The refill's and the search's work without the table: the same connection,
// kind read, statement and per-row reading with picture decoding.
int floorPass(Login &window, const QString &pattern)
{
    int rows = 0;
    window.connOpen();
    const QString kind = Catalogue::readSetting(Catalogue::KindRow);
    {
        QSqlQuery query;
        bool ok;
        if (pattern.isNull()) {
            ok = query.exec(RecordRows::selectAll(kind));
        } else {
            ok = query.prepare(RecordRows::selectLike(kind, 0));
            query.addBindValue(pattern + QLatin1Char('%'));
            ok = ok && query.exec();
        }
        while (ok && query.next()) {
            const RecordRows::Record record = RecordRows::read(query);
            rows += record.picture.isNull() ? 0 : 1;
        }
    }
    window.connClose();
    return rows;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs `work` and `floor` in turn, `repeats` times each, so that a change in
// the machine's load falls on both alike; returns their median times in ms.
std::pair<double, double> timePair(int repeats, const std::function<void()> &work, const std::function<void()> &floor)
{
    std::vector<double> workTimes;
    std::vector<double> floorTimes;
    for (int i = 0; i < repeats; ++i) {
        for (int which = 0; which < 2; ++which) {
            QElapsedTimer timer;
            timer.start();
            (which == 0 ? work : floor)();
            (which == 0 ? workTimes : floorTimes).push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
    }
    return {median(workTimes), median(floorTimes)};
}

// A text of `size` characters: words and blanks in Description, one run
// without a break opportunity in Comentary, the two ways a layout breaks lines.
QString longText(int size, bool words)
{
    QString text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i)
        text += words ? QStringLiteral("word%1 ").arg(i % 977) : QString::number(i % 10);
    text.truncate(size);
    return text;
}

// Twelve records whose Description and Comentary hold 1 MiB of text each:
// the refill and one paint of the whole table, each the median of `repeats`.
bool longCells(const char *what, Login &window, int repeats)
{
    if (!makeCatalogue(12, samePng(screenshotPng())))
        return false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(Catalogue::databasePath(Login::Downloadfolder));
        QSqlQuery query(db);
        const bool ok = db.open() && query.prepare(QStringLiteral("UPDATE WatchFace SET O2 = ?, O7 = ?"));
        query.addBindValue(longText(1 << 20, true));
        query.addBindValue(longText(1 << 20, false));
        if (!ok || !query.exec()) {
            std::fprintf(stderr, "bench_table: %s\n", qPrintable(query.lastError().text()));
            return false;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    QTableWidget *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    std::vector<double> refills;
    std::vector<double> paints;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(&window, "RefreshTable");
        QCoreApplication::processEvents();
        refills.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.start();
        const QPixmap painted = table->grab();
        paints.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (painted.isNull())
            return false;
    }
    const double refill = median(refills);
    const double paint = median(paints);
    std::printf("%s: %d rows, refill %.0f ms, one paint of the table %.1f ms (median of %d); "
                "goal refill <= 3 s and paint <= 50 ms: %s\n",
                what, table->rowCount(), refill, paint, repeats, refill <= 3000 && paint <= 50 ? "met" : "MISSED");
    return true;
}

struct Figure
{
    const char *what;
    double ms;
    double floorMs;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!QDir().mkpath(Login::Downloadfolder) || !Login::Downloadfolder.startsWith(BenchHome::path())) {
        std::fprintf(stderr, "bench_table: the Documents location %s is not in the temporary HOME\n",
                     qPrintable(Login::Downloadfolder));
        return 1;
    }
    qInstallMessageHandler(quiet);

    Login window;
    LoginTestAccess::skipBringUp(window);
    window.show();
    QCoreApplication::processEvents();
    QLineEdit *search = window.findChild<QToolBar *>(QStringLiteral("mainToolBar"))->findChild<QLineEdit *>();
    const auto refill = [&window] { QMetaObject::invokeMethod(&window, "RefreshTable"); };
    const QTableWidget *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));

    // The peak memory cases, each from the high-water mark set back to what
    // the process holds before it.
    const auto peakCase = [&](const char *what, int count, const PictureFor &pictureFor, double goalSeconds) {
        if (!makeCatalogue(count, pictureFor))
            return false;
        QCoreApplication::processEvents();
        BenchMemory::resetPeak();
        const double before = BenchMemory::peakMiB();
        QElapsedTimer timer;
        timer.start();
        refill();
        QCoreApplication::processEvents();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const double peak = BenchMemory::peakMiB();
        int placeholders = 0;
        const QPixmap placeholder = RecordRows::placeholder();
        for (int row = 0; row < table->rowCount(); ++row) {
            const QPixmap shown = table->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>();
            placeholders += shown.cacheKey() == placeholder.cacheKey() ? 1 : 0;
        }
        const bool met = peak < 400 && (goalSeconds <= 0 || ms <= goalSeconds * 1000);
        std::printf("%s: %d rows (%d placeholders), peak memory %.1f MiB (%.1f MiB before the refill), "
                    "refill %.0f ms; goal < 400 MiB%s: %s\n",
                    what, table->rowCount(), placeholders, peak, before, ms,
                    goalSeconds > 0 ? qPrintable(QStringLiteral(" and <= %1 s").arg(goalSeconds)) : "",
                    met ? "met" : "MISSED");
        return true;
    };
    const char *const memoryCase = "memory, 100 records with 4000 x 4000 pictures";
    if (QString::fromLatin1(memoryCase).contains(only)
        && !peakCase(memoryCase, 100, samePng(HugePictures::onePng(QSize(4000, 4000))), 0))
        return 1;
    // Twelve records whose pictures take turns among a set of three files.
    const auto setCase = [&](const char *name, const QVector<HugePictures::Sample> &set) {
        for (const HugePictures::Sample &sample : set)
            std::printf("picture file: %s, %d bytes\n", qPrintable(sample.suffix), int(sample.bytes.size()));
        return peakCase(name, 12, [&](int i) { return qMakePair(set[i % 3].suffix, set[i % 3].bytes); }, 10);
    };
    const char *const lyingCase =
        "lying, 12 records: 4 GIFs of 100 x 100 on a 16000 x 16000 screen, 4 ICOs holding a 16000 x 16000 PNG, "
        "4 PNGs of 8192 x 8192";
    if (QString::fromLatin1(lyingCase).contains(only) && !setCase(lyingCase, HugePictures::lyingSet()))
        return 1;
    const char *const costlyCase =
        "costly, 12 records: 4 PNGs with ten 7.9 MB zTXt chunks, 4 progressive 4096 x 4096 JPEGs of 1,000 scans, "
        "4 ICNS files of one 4 MiB ICN# element";
    if (QString::fromLatin1(costlyCase).contains(only) && !setCase(costlyCase, HugePictures::costlySet()))
        return 1;

    const char *const longCase = "long cells, 12 records with 1 MiB texts in Description and Comentary";
    if (QString::fromLatin1(longCase).contains(only) && !longCells(longCase, window, repeats))
        return 1;

    std::vector<Figure> figures;
    struct Case
    {
        const char *what;
        int count;
        bool pictures;
        bool searchKeystroke;
    };
    const Case cases[] = {
        {"refill, 1,000 records with pictures", 1000, true, false},
        {"refill, 1,000 records without pictures", 1000, false, false},
        {"refill, 10,000 records without pictures", 10000, false, false},
        {"search keystroke, 1,000 records with pictures", 1000, true, true},
    };
    for (const Case &c : cases) {
        if (!QString::fromLatin1(c.what).contains(only))
            continue;
        if (!makeCatalogue(c.count, samePng(c.pictures ? screenshotPng() : QByteArray())))
            return 1;
        std::pair<double, double> times;
        if (c.searchKeystroke) {
            // Alternating texts, so every repeat is one real change of the text.
            bool flip = false;
            times = timePair(
                repeats,
                [&] {
                    flip = !flip;
                    search->setText(flip ? QStringLiteral("F") : QStringLiteral("f"));
                },
                [&] { floorPass(window, QStringLiteral("F")); });
        } else {
            times = timePair(repeats, refill, [&] { floorPass(window, QString()); });
        }
        const double ms = times.first;
        const double floorMs = times.second;
        figures.push_back({c.what, ms, floorMs});
    }

    std::printf("%-48s %10s %10s %7s\n", "case (median of repeats)", "ms", "floor ms", "ratio");
    for (const Figure &f : figures)
        std::printf("%-48s %10.1f %10.1f %7.2f\n", f.what, f.ms, f.floorMs, f.ms / f.floorMs);
    if (figures.size() != 4)
        return 0;
    const double linear = figures[2].ms / figures[1].ms;
    std::printf("10,000 / 1,000 records without pictures: %.2f (goal <= 12)\n", linear);
    std::printf("10,000 without pictures / 1,000 with pictures: %.2f\n", figures[2].ms / figures[0].ms);
    bool met = linear <= 12.0;
    for (const Figure &f : figures)
        met = met && f.ms <= 1.3 * f.floorMs;
    std::printf("goals (linear, each refill <= 1.3 x floor): %s\n", met ? "met" : "MISSED");
    return 0;
}
