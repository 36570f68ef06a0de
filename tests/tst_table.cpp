// The catalogue table: the kind actions, the refill, the row fill, the
// pictures, the selection and the header sorting.
#include "hugepictures.h"
#include "login.h"
#include "picturereader.h"
#include "recordrows.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScopedPointer>
#include <QSqlQuery>
#include <QTableWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QtTest>

#include <sys/stat.h>

#include <zlib.h>

// Lets a test show the window without the first show's bring-up, which
// would replace the catalogue the test has just set up.
class LoginTestAccess
{
public:
    // Must be called before show(); it sets the window's flag that its first show has already run.
    static void skipBringUp(Login &window) { window.broughtUp = true; }
};

namespace {

// The resource shown in the picture cell when no picture is loaded.
const QString Placeholder = QStringLiteral(":/noimage.png");

QString imagesFolder()
{
    return TestSupport::workingFolder() + QLatin1String("/Images");
}

QString missingLine(const QString &name)
{
    // Built on the same folder the window uses, so the expected line carries the path exactly as
    // it is logged.
    return QStringLiteral("Image  \"%1\"  was not opened!").arg(imagesFolder() + QLatin1Char('/') + name);
}

// Replaces the records of `table` (WatchFace or WatchApp) by rows of
// Name, O2..O7, MyID, in insertion order; a null text is stored as NULL.
void setRecords(const QString &table, const QList<QStringList> &records)
{
    // The table name is checked before it is joined into the SQL.
    QVERIFY(table == QLatin1String("WatchFace") || table == QLatin1String("WatchApp"));
    QVERIFY(TestSupport::exec(QLatin1String("DELETE FROM ") + table));
    for (const QStringList &record : records) {
        QVariantList values;
        for (const QString &text : record)
            values << (text.isNull() ? QVariant(QVariant::String) : QVariant(text));
        QVERIFY(TestSupport::exec(QLatin1String("INSERT INTO ") + table
                                      + QLatin1String(" (Name,O2,O3,O4,O5,O6,O7,MyID,O1) VALUES (?,?,?,?,?,?,?,?,'x')"),
                                  values));
    }
}

QStringList record(const QString &name)
{
    // For example "Face A" gives a MyID of "Fa".
    return {name, "d", "l", "v", "dev", "cat", "com", name.left(2)};
}

void setStoredKind(const QString &kind)
{
    // A null kind deletes row 1, which is how an absent kind row is modelled.
    if (kind.isNull())
        QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM Nastroyki WHERE rowid = 1")));
    else
        QVERIFY(TestSupport::exec(QStringLiteral("UPDATE Nastroyki SET N1 = ? WHERE rowid = 1"), {kind}));
}

QString storedKind()
{
    const QList<QStringList> rows = TestSupport::rows(QStringLiteral("select N1 from Nastroyki WHERE rowid=1"));
    // An absent row gives a null string, which matches the null "after" in the data rows.
    return rows.isEmpty() ? QString() : rows.first().first();
}

QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("<no item>"));
    return texts;
}

QImage comparable(const QImage &image)
{
    // Converting both sides lets pictures from different sources and formats compare pixel by
    // pixel.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A picture whose every pixel tells where it was, so a picture moved, cut
// at the wrong place or scaled shows in any comparison.
QImage coded(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)));
    }
    return image;
}

QByteArray encoded(const QSize &size, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    coded(size).save(&buffer, format);
    return bytes;
}

// A small PNG whose header declares `width` x `height`, with the header's
// CRC made to match, so only the size it declares is wrong.
QByteArray declaringSize(quint32 width, quint32 height)
{
    QByteArray png = encoded(QSize(16, 16), "PNG");
    // Signature (8), IHDR length (4) and type (4), then width and height.
    for (int i = 0; i < 4; ++i) {
        // Width goes big-endian into bytes 16 to 19 and height into bytes 20 to 23.
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The CRC covers the 4 type bytes at offset 12 and the 13 data bytes, 17 in all, and is stored
    // at 29 to 32, right after them.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData()) + 12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// An SVG document of `size` whose bands of colour show where it was cut;
// `padding` bytes of comment make it as long as wanted.
QByteArray svg(const QSize &size, int padding = 0)
{
    QByteArray document = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                                         "<rect width=\"%1\" height=\"%2\" fill=\"#2080d0\"/>")
                              .arg(size.width())
                              .arg(size.height())
                              .toLatin1();
    // One 10-by-10 square every 20 rows, placed by y % 130 and coloured by y * 7919 modulo
    // 0xffffff, so each band differs from its neighbours.
    for (int y = 0; y < size.height(); y += 20)
        document += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"10\" height=\"10\" fill=\"#%3\"/>")
                        .arg(y % 130)
                        .arg(y)
                        .arg(y * 7919 % 0xffffff, 6, 16, QLatin1Char('0'))
                        .toLatin1();
    if (padding > 0)
        document += "<!--" + QByteArray(padding, 'x') + "-->";
    return document + "</svg>\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write also counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// init installs the template, makes a new Login, finds its table and tool bar, and sets three
// faces and two apps. cleanup destroys the window, which must leave no default connection.
class TestTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void kindActions_data();
    void kindActions();
    void kindActionFailure_data();
    void kindActionFailure();
    void refillListsNothing_data();
    void refillListsNothing();

    void rowCells();
    void pictures_data();
    void pictures();
    void pngBeforeOtherSuffixes_data();
    void pngBeforeOtherSuffixes();
    void placeholderPerRecord();
    void longCellsShowTheirLeadingPart_data();
    void longCellsShowTheirLeadingPart();
    void insertRecordRowAddsOnTop();

    void selectionClearedByEveryFill_data();
    void selectionClearedByEveryFill();
    void headerClickSortsUntilNextRefill();

private:
    // Tool bar actions by position: 0 selects watchfaces (kind "1") and 1 selects watch apps (kind
    // "2"), as the cases use them.
    QAction *kindAction(int index) const { return toolBar->actions().at(index); }
    // Invoked by name, so RefreshTable must stay invokable through the meta-object.
    void refill() { QVERIFY(QMetaObject::invokeMethod(window.data(), "RefreshTable")); }

    QScopedPointer<Login> window;
    QTableWidget *table = nullptr;
    QToolBar *toolBar = nullptr;
};

void TestTable::init()
{
    TestSupport::installTemplateCatalogue();
    window.reset(new Login);
    table = window->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    toolBar = window->findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    QVERIFY(table && toolBar);
    setRecords(QStringLiteral("WatchFace"), {record("Face A"), record("Face B"), record("Face C")});
    setRecords(QStringLiteral("WatchApp"), {record("App A"), record("App B")});
}

void TestTable::cleanup()
{
    window.reset();
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
}

void TestTable::kindActions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("before"); // null: settings row 1 absent
    QTest::addColumn<bool>("noRecords");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("names");
    const QStringList faces{"Face C", "Face B", "Face A"};
    const QStringList apps{"App B", "App A"};
    // Records are listed last inserted first: A, B, C show as C, B, A.
    QTest::newRow("watchfaces after apps") << 0 << "2" << false << "1" << faces;
    QTest::newRow("watch apps after faces") << 1 << "1" << false << "2" << apps;
    QTest::newRow("watchfaces again") << 0 << "1" << false << "1" << faces;
    // " 1" is no valid kind, yet the action still replaces it with "2".
    QTest::newRow("watch apps over a bad kind") << 1 << " 1" << false << "2" << apps;
    // An absent kind row is not created by the action, and nothing is listed.
    QTest::newRow("kind row absent stays absent") << 0 << QString() << false << QString() << QStringList();
    QTest::newRow("no watchfaces") << 0 << "2" << true << "1" << QStringList();
    QTest::newRow("no watch apps") << 1 << "1" << true << "2" << QStringList();
}

void TestTable::kindActions()
{
    QFETCH(int, action);
    QFETCH(QString, before);
    QFETCH(bool, noRecords);
    QFETCH(QString, after);
    QFETCH(QStringList, names);
    setStoredKind(before);
    if (noRecords) {
        setRecords(QStringLiteral("WatchFace"), {});
        setRecords(QStringLiteral("WatchApp"), {});
    }
    TestSupport::ScriptedDialogs dialogs;
    kindAction(action)->trigger();
    QCOMPARE(dialogs.boxCount(), 0);
    QCOMPARE(storedKind(), after);
    QCOMPARE(column(table, 0), names);
    // A kind action leaves header sorting off; only a header click turns it on.
    QVERIFY(!table->isSortingEnabled());
}

void TestTable::kindActionFailure_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("names");
    // The kind stays watch apps, and the refill still lists them.
    QTest::newRow("update refused") << 0 << "refusal" << "kind is locked" << "2" << QStringList{"App B", "App A"};
    QTest::newRow("update refused, same kind") << 1 << "refusal" << "kind is locked" << "2"
                                               << QStringList{"App B", "App A"};
    QTest::newRow("settings table missing") << 1 << "drop" << "no such table: Nastroyki" << QString()
                                            << QStringList();
    // The box names the connection's reason.
    QTest::newRow("database does not open") << 0 << "folder" << "unable to open database file" << QString()
                                            << QStringList();
}

void TestTable::kindActionFailure()
{
    QFETCH(int, action);
    QFETCH(QString, damage);
    QFETCH(QString, errorPart);
    QFETCH(QString, after);
    QFETCH(QStringList, names);
    // The case starts with watch apps listed, so a failed action shows whether the table is kept
    // or emptied.
    setStoredKind(QStringLiteral("2"));
    refill();
    if (damage == QLatin1String("refusal")) {
        // From here on, every change to the settings table fails with the given text.
        QVERIFY(TestSupport::refuseChanges(QStringLiteral("Nastroyki"), QStringLiteral("kind is locked")));
    } else if (damage == QLatin1String("drop")) {
        QVERIFY(TestSupport::exec(QStringLiteral("DROP TABLE Nastroyki")));
    } else {
        // With the working folder gone, the database cannot be opened; the end of the case checks
        // that the action did not make the folder again.
        QVERIFY(QDir(TestSupport::workingFolder()).removeRecursively());
    }

    TestSupport::ScriptedDialogs dialogs;
    kindAction(action)->trigger();
    QCOMPARE(dialogs.boxCount(), 1);
    // The box title is compared exactly, and the text only has to contain the reason.
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs.boxText(0).contains(errorPart), qPrintable(dialogs.boxText(0)));
    QCOMPARE(column(table, 0), names);
    if (damage == QLatin1String("folder"))
        QVERIFY(!QFileInfo::exists(TestSupport::workingFolder()));
    else if (damage == QLatin1String("refusal"))
        QCOMPARE(storedKind(), after);
}

// A refill empties the table whenever it cannot name a record table or read it.
void TestTable::refillListsNothing_data()
{
    QTest::addColumn<QString>("kind"); // null: row absent
    QTest::addColumn<QString>("damage");
    QTest::newRow("kind row absent") << QString() << "";
    QTest::newRow("kind ' 1'") << " 1" << "";
    QTest::newRow("kind '01'") << "01" << "";
    QTest::newRow("kind '1 '") << "1 " << "";
    QTest::newRow("kind empty") << "" << "";
    QTest::newRow("kind 3") << "3" << "";
    QTest::newRow("record table missing") << "1" << "drop";
    QTest::newRow("database does not open") << "1" << "folder";
    QTest::newRow("file that is not SQLite") << "1" << "garbage";
}

void TestTable::refillListsNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, damage);
    // The template's kind is "1", so the first refill lists the three faces; an empty table
    // afterwards is then the second refill's doing.
    refill();
    QCOMPARE(table->rowCount(), 3);
    setStoredKind(kind);
    if (damage == QLatin1String("drop"))
        QVERIFY(TestSupport::exec(QStringLiteral("DROP TABLE WatchFace")));
    else if (damage == QLatin1String("folder"))
        QVERIFY(QDir(TestSupport::workingFolder()).removeRecursively());
    else if (damage == QLatin1String("garbage"))
        QVERIFY(writeFile(TestSupport::databasePath(), QByteArray(2048, '#')));

    TestSupport::ScriptedDialogs dialogs;
    TestSupport::LogCapture log;
    refill();
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(dialogs.boxCount(), 0);
    // Only the first debug line is compared: the failed-open line when the folder is gone,
    // "Connected..." otherwise.
    QCOMPARE(log.debugLines().value(0), damage == QLatin1String("folder") ? QStringLiteral("Faild to  open the database")
                                                                         : QStringLiteral("Connected..."));
}

void TestTable::rowCells()
{
    setStoredKind(QStringLiteral("1"));
    // The second record is NULL everywhere but Name, and since rows list in reverse it comes
    // first.
    setRecords(QStringLiteral("WatchFace"),
               {{"Name", "Description", "Link", "Version", "Developer", "Category", "Comment", "id"},
                {"Nulls", QString(), QString(), QString(), QString(), QString(), QString(), QString()}});
    refill();
    QCOMPARE(table->rowCount(), 2);
    const QStringList expected[] = {{"Nulls", "", "", "", "", "", "", ""},
                                    {"Name", "Description", "Link", "Version", "Developer", "Category", "Comment", "id"}};
    // Every cell filled by the refill carries the application font at 10 points.
    QFont font = QApplication::font();
    font.setPointSize(10);
    const Qt::ItemFlags defaultFlags = QTableWidgetItem().flags();
    for (int row = 0; row < 2; ++row) {
        // Every row is 168 high, the picture cell's height.
        QCOMPARE(table->rowHeight(row), 168);
        // Nine columns: 0 is Name, 1 the picture, and 2 to 8 are O2 to O7 and MyID, so column c
        // takes record field c - 1.
        for (int c = 0; c < 9; ++c) {
            const QTableWidgetItem *item = table->item(row, c);
            QVERIFY(item);
            QCOMPARE(item->flags(), defaultFlags);
            QCOMPARE(item->data(Qt::FontRole).value<QFont>(), font);
            if (c == 1) {
                QVERIFY(!item->data(Qt::DisplayRole).isValid());
                // The picture cell has no text, only a pixmap decoration.
                QCOMPARE(item->data(Qt::DecorationRole).userType(), int(QMetaType::QPixmap));
            } else {
                QCOMPARE(item->text(), expected[row].at(c == 0 ? 0 : c - 1));
                QVERIFY(!item->data(Qt::DecorationRole).isValid());
            }
        }
    }
    // Column 8 holds MyID and is hidden.
    QVERIFY(table->isColumnHidden(8));
}

void TestTable::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");   // relative to the working folder
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("part");     // of the picture, as the file decodes whole; null: the placeholder
    const QSize full(144, 168);
    const QRect whole(QPoint(0, 0), full);
    QTest::newRow("PNG under .png") << "Red" << "Images/Red.png" << encoded(full, "PNG") << whole;
    QTest::newRow("JPEG under .jpg") << "Blue" << "Images/Blue.jpg" << encoded(full, "JPEG") << whole;
    QTest::newRow("file named exactly Name") << "Bare" << "Images/Bare" << encoded(full, "PNG") << whole;
    QTest::newRow("smaller picture unchanged") << "Small" << "Images/Small.png" << encoded(QSize(60, 40), "PNG")
                                               << QRect(0, 0, 60, 40);
    QTest::newRow("non-ASCII name with quote and percent")
        << "Ура'100%" << "Images/Ура'100%.png" << encoded(full, "PNG") << whole;
    // A larger picture keeps its own size; the cell gets the part it shows:
    // the left edge, and the rows around the middle of the height.
    QTest::newRow("1000 x 1000 PNG") << "Big" << "Images/Big.png" << encoded(QSize(1000, 1000), "PNG")
                                     << QRect(0, 416, 144, 168);
    // JPEG cuts as it decodes; PNG and BMP are cut after.
    QTest::newRow("odd-sized JPEG") << "Odd" << "Images/Odd.jpg" << encoded(QSize(1001, 999), "JPEG")
                                    << QRect(0, 415, 144, 168);
    QTest::newRow("wide and short PNG") << "Wide" << "Images/Wide.png" << encoded(QSize(600, 100), "PNG")
                                        << QRect(0, 0, 144, 100);
    QTest::newRow("narrow and tall BMP") << "Tall" << "Images/Tall.bmp" << encoded(QSize(100, 1000), "BMP")
                                         << QRect(0, 416, 100, 168);
    QTest::newRow("one column wider") << "Wider" << "Images/Wider.png" << encoded(QSize(145, 168), "PNG") << whole;
    // (169 - 168) / 2 rounds down to 0, so the cut is the top 168 rows, the same rectangle as
    // whole; at 170 it moves down by 1.
    QTest::newRow("one row taller") << "Taller" << "Images/Taller.png" << encoded(QSize(144, 169), "PNG") << whole;
    QTest::newRow("two rows taller") << "Taller2" << "Images/Taller2.png" << encoded(QSize(144, 170), "PNG")
                                     << QRect(0, 1, 144, 168);
    // A picture lower than the cell keeps its 2 rows, and only the width is cut to 144.
    QTest::newRow("strip") << "Strip" << "Images/Strip.png" << encoded(QSize(3000, 2), "PNG") << QRect(0, 0, 144, 2);
    // ICNS declares no size before it decodes.
    QTest::newRow("ICNS, no declared size") << "Icon" << "Images/Icon.icns" << encoded(QSize(512, 512), "ICNS")
                                            << QRect(0, 172, 144, 168);
    // 40000 x 40000 is 1.6 billion pixels, far past MaxPixels, so only the placeholder is shown.
    QTest::newRow("declared size absurd") << "Bomb" << "Images/Bomb.png" << declaringSize(40000, 40000) << QRect();
    // Small files whose headers understate what Qt's decoders make of them.
    QTest::newRow("GIF frame on a far larger screen")
        << "Gif" << "Images/Gif.gif" << HugePictures::gifOnScreen(QSize(100, 100), QSize(5000, 5000)) << QRect();
    QTest::newRow("ICO entry holding a far larger PNG")
        << "Ico" << "Images/Ico.ico" << HugePictures::icoWrapping(HugePictures::onePng(QSize(5000, 5000)))
        << QRect();
    QTest::newRow("progressive JPEG of a thousand scans")
        << "Scans" << "Images/Scans.jpg" << HugePictures::progressiveJpeg(QSize(4096, 4096), 1000) << QRect();
    QTest::newRow("ICNS raw icon sized by its length past the pixel limit")
        << "Raw" << "Images/Raw.icns" << HugePictures::monoIcns(4112) << QRect();
    QTest::newRow("lying GIF under .png") << "GifPng" << "Images/GifPng.png"
                                          << HugePictures::gifOnScreen(QSize(100, 100), QSize(5000, 5000)) << QRect();
    // Text chunks a few kilobytes long that inflate to megabytes: the cell
    // keeps the pixels, never the text.
    QTest::newRow("PNG with text chunks") << "Notes" << "Images/Notes.png"
                                          << HugePictures::withTextChunks(encoded(QSize(300, 300), "PNG"), 3, 1 << 20)
                                          << QRect(0, 66, 144, 168);
    QTest::newRow("ICO entry of a PNG with a little text")
        << "IcoText" << "Images/IcoText.ico"
        << HugePictures::icoWrapping(HugePictures::withTextChunks(encoded(QSize(40, 30), "PNG"), 2, 1000))
        << QRect(0, 0, 40, 30);
    QTest::newRow("ICO entry of a PNG with megabytes of text")
        << "IcoBook" << "Images/IcoBook.ico"
        << HugePictures::icoWrapping(HugePictures::withTextChunks(encoded(QSize(40, 30), "PNG"), 2, 1 << 20))
        << QRect();
    // Metadata a few kilobytes zipped that the decoders copy whole.
    QTest::newRow("JPEG with megabytes of comments")
        << "Remarks" << "Images/Remarks.jpg" << HugePictures::withJpegSegments(encoded(full, "JPEG"), 0xfe, 80, 65533)
        << QRect();
    QTest::newRow("WebP with megabytes of Exif") << "Exif" << "Images/Exif.webp"
                                                 << HugePictures::withWebpChunk(encoded(full, "WEBP"), "EXIF", 5 << 20)
                                                 << QRect();
    QTest::newRow("TIFF with megabytes in a tag") << "Tagged" << "Images/Tagged.tif"
                                                  << HugePictures::withTiffTag(encoded(full, "TIFF"), 700, 5 << 20) << QRect();
    // SVG renders at the size its document gives, and only the part the cell
    // shows is rendered.
    QTest::newRow("SVG") << "Vector" << "Images/Vector.svg" << svg(QSize(300, 400)) << QRect(0, 116, 144, 168);
    QTest::newRow("small SVG") << "Badge" << "Images/Badge.svg" << svg(QSize(50, 60)) << QRect(0, 0, 50, 60);
    // (3000 - 168) / 2 = 1416.
    QTest::newRow("SVGZ") << "Packed" << "Images/Packed.svgz" << HugePictures::gzipped(svg(QSize(2000, 3000)))
                          << QRect(0, 1416, 144, 168);
    // 4097 x 4096 is one column's worth past 4096 x 4096.
    QTest::newRow("SVG over the pixel limit") << "Poster" << "Images/Poster.svg" << svg(QSize(4097, 4096)) << QRect();
    QTest::newRow("SVGZ that inflates past its bound") << "Swollen" << "Images/Swollen.svgz"
                                                       << HugePictures::gzipped(svg(QSize(100, 100), 5 << 20)) << QRect();
    QTest::newRow("SVGZ compressed twice") << "Twice" << "Images/Twice.svgz"
                                           << HugePictures::gzipped(HugePictures::gzipped(svg(QSize(100, 100))))
                                           << QRect();
    {
        // Its handler decodes what an <image> embeds or names whole, past
        // every bound: a document with one is refused.
        const QByteArray png = encoded(QSize(30, 20), "PNG");
        const QByteArray head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                "width=\"100\" height=\"100\">";
        QTest::newRow("SVG embedding a picture")
            << "Framed" << "Images/Framed.svg"
            << head + "<image width=\"100\" height=\"100\" xlink:href=\"data:image/png;base64," + png.toBase64() + "\"/></svg>"
            << QRect();
        QTest::newRow("SVG naming a local picture")
            << "Pointer" << "Images/Pointer.svg"
            << head + "<svg:image xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" "
                      "xlink:href=\"/usr/share/pixmaps/debian-logo.png\"/></svg>"
            << QRect();
    }
    QTest::newRow("SVGZ cut short") << "Cut" << "Images/Cut.svgz"
                                    << HugePictures::gzipped(svg(QSize(100, 100), 100000)).left(200) << QRect();
    // The pixel limit itself, and one row more.
    const int side = 4096;
    // Ties the side to the limit, so the next two rows really sit at and just past it.
    QVERIFY(qint64(side) * side == PictureReader::MaxPixels);
    QTest::newRow("PNG at the pixel limit") << "Limit" << "Images/Limit.png" << HugePictures::onePng(QSize(side, side))
                                            << QRect(0, side / 2 - 84, 144, 168);
    QTest::newRow("PNG one row over the pixel limit")
        << "Over" << "Images/Over.png" << HugePictures::onePng(QSize(side, side + 1)) << QRect();
    // An empty file name means nothing is written.
    QTest::newRow("no picture") << "None" << "" << QByteArray() << QRect();
    QTest::newRow("file that is not an image") << "Text" << "Images/Text.png" << QByteArray("not a picture\n")
                                               << QRect();
    QTest::newRow("large PNG cut short") << "Short" << "Images/Short.png"
                                         << encoded(QSize(1000, 1000), "PNG").left(4000) << QRect();
    // "Other2.png" does not match the Name "Other", so no picture is found.
    QTest::newRow("picture of another name") << "Other" << "Images/Other2.png" << encoded(full, "PNG") << QRect();
    // The file exists in the working folder, but the Name leads out of Images, so it is not
    // opened.
    QTest::newRow("name reaching outside Images") << "../Outside" << "Outside.png" << encoded(full, "PNG")
                                                  << QRect();
}

void TestTable::pictures()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QRect, part);
    // SVG rows need Qt's SVG image plug-in and are skipped without it.
    if (file.contains(QLatin1String(".svg")) && !QImageReader::supportedImageFormats().contains("svg"))
        QSKIP("Qt's SVG image plug-in (Debian package libqt5svg5) is not installed");
    const QString path = TestSupport::workingFolder() + QLatin1Char('/') + file;
    if (!file.isEmpty())
        QVERIFY(writeFile(path, bytes));
    setStoredKind(QStringLiteral("2"));
    setRecords(QStringLiteral("WatchApp"), {record(name)});
    // Without this, the first show would replace the catalogue set up just above.
    LoginTestAccess::skipBringUp(*window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));

    TestSupport::LogCapture log;
    refill();
    QCOMPARE(table->rowCount(), 1);
    QTableWidgetItem *cell = table->item(0, 1);
    const QVariant decoration = cell->data(Qt::DecorationRole);
    // The decoration is a pixmap in every case, the placeholder included.
    QCOMPARE(decoration.userType(), int(QMetaType::QPixmap));
    const QImage shown = comparable(decoration.value<QPixmap>().toImage());
    // The shown image carries no text metadata.
    QCOMPARE(decoration.value<QPixmap>().toImage().text(), QString());
    // Print takes the cell's own picture for the file it names.
    QCOMPARE(cell->data(RecordRows::PictureFileRole).toString(), part.isNull() ? QString() : path);
    if (part.isNull()) {
        // A failed load logs exactly the open line and then one missing-picture line, and shows
        // the placeholder at 144 x 168.
        QCOMPARE(log.debugLines(), QStringList() << QStringLiteral("Connected...") << missingLine(name));
        QCOMPARE(shown.size(), QSize(144, 168));
        QCOMPARE(shown, comparable(QImage(Placeholder)));
        return;
    }
    QCOMPARE(log.debugLines(), QStringList{QStringLiteral("Connected...")});
    const QImage whole(path);
    QVERIFY(!whole.isNull());
    QCOMPARE(shown.size(), part.size());
    // The expected part is cut from Qt's own decoding of the whole file, so the window's cut must
    // match it pixel for pixel.
    QCOMPARE(shown, comparable(whole.copy(part)));

    // On screen the cell looks as it would with the whole picture in it.
    const QRect area = table->visualRect(table->model()->index(0, 1)).translated(table->viewport()->pos());
    // Grabbed before the decoration is swapped for the whole picture; the two grabs must be
    // identical.
    const QImage grabbed = table->grab(area).toImage();
    cell->setData(Qt::DecorationRole, QPixmap::fromImage(whole));
    QCOMPARE(grabbed, table->grab(area).toImage());
}

void TestTable::longCellsShowTheirLeadingPart_data()
{
    QTest::addColumn<QString>("unit");   // repeated to 1 MiB
    QTest::addColumn<int>("width");      // of the Description column

    QTest::newRow("words") << "word and another " << 120;
    QTest::newRow("one run without a break") << "0123456789" << 120;
    QTest::newRow("short lines") << "ab\n" << 120;
    QTest::newRow("letters outside the BMP") << QString::fromUcs4(U"\U0001D400\U0001D401 ") << 120;
    QTest::newRow("zero-width spaces between letters") << QStringLiteral("x\u200B") << 120;
    QTest::newRow("wide column") << "word and another " << 1500;
}

// A cell of a megabyte of text looks as Qt paints the text whole: the cut
// leaves every character the cell shows, the ellipsis included.
void TestTable::longCellsShowTheirLeadingPart()
{
    QFETCH(QString, unit);
    QFETCH(int, width);
    QString text;
    // The unit is repeated until the text reaches at least 1 << 20 = 1048576 characters, so it may
    // run over by part of a unit.
    while (text.size() < (1 << 20))
        text += unit;
    setStoredKind(QStringLiteral("1"));
    QStringList long1 = record(QStringLiteral("Long"));
    // Field 1 is O2, shown in column 2.
    long1[1] = text;
    setRecords(QStringLiteral("WatchFace"), {long1});
    LoginTestAccess::skipBringUp(*window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    TestSupport::LogCapture quiet;
    refill();
    QCOMPARE(table->rowCount(), 1);
    table->setColumnWidth(2, width);
    // The item keeps the full text, whatever the painting shows.
    QCOMPARE(table->item(0, 2)->text(), text);

    const QRect area = table->visualRect(table->model()->index(0, 2)).translated(table->viewport()->pos());
    const QImage painted = table->grab(area).toImage();
    // Qt's own painting, given far more of the text than a cell can show.
    QAbstractItemDelegate *own = table->itemDelegate();
    QStyledItemDelegate whole;
    // A plain delegate, given the first 65536 characters, is the reference for how Qt paints the
    // text.
    table->setItemDelegate(&whole);
    table->item(0, 2)->setText(text.left(1 << 16));
    const QImage reference = table->grab(area).toImage();
    // The window's own delegate goes back before comparing and before the local delegate is
    // destroyed.
    table->setItemDelegate(own);
    QCOMPARE(painted, reference);
}

void TestTable::pngBeforeOtherSuffixes_data()
{
    QTest::addColumn<QStringList>("files");   // in Images, for the record "Pic"
    QTest::addColumn<QString>("shown");
    // The Image button stores Name.png; an older picture of another format
    // must not come back over it at the next refill.
    QTest::newRow("PNG beside a JPEG") << QStringList{"Pic.jpg", "Pic.png"} << "Pic.png";
    QTest::newRow("PNG beside a file named exactly Name") << QStringList{"Pic", "Pic.png"} << "Pic.png";
    QTest::newRow("PNG beside a BMP") << QStringList{"Pic.bmp", "Pic.png"} << "Pic.png";
    QTest::newRow("no PNG: the exact name first") << QStringList{"Pic", "Pic.bmp"} << "Pic";
    QTest::newRow("no PNG: Qt's order of suffixes") << QStringList{"Pic.jpg", "Pic.gif", "Pic.bmp"} << "Pic.bmp";
    // A name that is no regular file is passed over: opening a FIFO would
    // wait for a writer for good.
    QTest::newRow("FIFO named Name.png") << QStringList{"fifo:Pic.png", "Pic.jpg"} << "Pic.jpg";
    QTest::newRow("folder named Name.png") << QStringList{"folder:Pic.png", "Pic.bmp"} << "Pic.bmp";
}

void TestTable::pngBeforeOtherSuffixes()
{
    QFETCH(QStringList, files);
    QFETCH(QString, shown);
    // Each file is a picture of a size of its own.
    for (int i = 0; i < files.size(); ++i) {
        const QString suffix = QFileInfo(files.at(i)).suffix();
        if (files.at(i).startsWith(QLatin1String("fifo:"))) {
            const QString name = imagesFolder() + QLatin1Char('/') + files.at(i).mid(5);
            // The FIFO has no writer, so opening it for reading would block.
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);
            continue;
        }
        if (files.at(i).startsWith(QLatin1String("folder:"))) {
            QVERIFY(QDir().mkpath(imagesFolder() + QLatin1Char('/') + files.at(i).mid(7)));
            continue;
        }
        QVERIFY(writeFile(imagesFolder() + QLatin1Char('/') + files.at(i),
                          encoded(QSize(20 + i, 30), suffix == QLatin1String("bmp") ? "BMP"
                                                     : suffix == QLatin1String("jpg") ? "JPEG" : "PNG")));
    }
    setStoredKind(QStringLiteral("2"));
    setRecords(QStringLiteral("WatchApp"), {record(QStringLiteral("Pic"))});
    refill();
    QCOMPARE(table->rowCount(), 1);
    const QTableWidgetItem *cell = table->item(0, 1);
    QCOMPARE(cell->data(RecordRows::PictureFileRole).toString(), imagesFolder() + QLatin1Char('/') + shown);
    // For example, when "Pic.jpg" is shown from {"fifo:Pic.png", "Pic.jpg"}, its index 1 gives a
    // width of 21.
    QCOMPARE(cell->data(Qt::DecorationRole).value<QPixmap>().width(), 20 + files.indexOf(shown));
}

void TestTable::placeholderPerRecord()
{
    setStoredKind(QStringLiteral("1"));
    TestSupport::LogCapture log;
    refill();
    // The lines come in the order the records were read, A to C, while the table shows C to A, as
    // each row is added on top.
    QCOMPARE(log.debugLines(), QStringList() << QStringLiteral("Connected...") << missingLine(QStringLiteral("Face A"))
                                             << missingLine(QStringLiteral("Face B"))
                                             << missingLine(QStringLiteral("Face C")));
    QCOMPARE(column(table, 0), (QStringList{"Face C", "Face B", "Face A"}));
    // The hidden MyID column holds the first two characters of each Name.
    QCOMPARE(column(table, 8), (QStringList{"Fa", "Fa", "Fa"}));
}

void TestTable::insertRecordRowAddsOnTop()
{
    setStoredKind(QStringLiteral("1"));
    refill();
    QVERIFY(window->connOpen());
    {
        QSqlQuery query;
        // The query must give Name, O2 to O7 and MyID in this order and be positioned on its row
        // before insertRecordRow is called.
        QVERIFY(query.exec(QStringLiteral("select Name,O2,O3,O4,O5,O6,O7,MyID from WatchApp where Name = 'App A'")));
        QVERIFY(query.next());
        window->insertRecordRow(query);
    }
    window->connClose();
    QCOMPARE(column(table, 0), (QStringList{"App A", "Face C", "Face B", "Face A"}));
    // Column 5 is O5, "dev" for every record.
    QCOMPARE(column(table, 5), (QStringList{"dev", "dev", "dev", "dev"}));
    QCOMPARE(table->rowHeight(0), 168);
    // The row added on top has no font of its own, unlike the refill's rows at 10 points.
    QVERIFY(!table->item(0, 0)->data(Qt::FontRole).isValid());
    QCOMPARE(table->item(1, 0)->font().pointSize(), 10);
}

void TestTable::selectionClearedByEveryFill_data()
{
    QTest::addColumn<QString>("fill");
    QTest::newRow("refill") << "refill";
    QTest::newRow("watchface action") << "faces";
    QTest::newRow("watch-app action") << "apps";
    QTest::newRow("search") << "search";
}

void TestTable::selectionClearedByEveryFill()
{
    QFETCH(QString, fill);
    setStoredKind(QStringLiteral("1"));
    refill();
    // -1 means no row is selected.
    QCOMPARE(window->selectedRecordRow(), -1);
    table->selectRow(1);
    QCOMPARE(window->selectedRecordRow(), 1);
    if (fill == QLatin1String("refill"))
        refill();
    else if (fill == QLatin1String("faces"))
        kindAction(0)->trigger();
    else if (fill == QLatin1String("apps"))
        kindAction(1)->trigger();
    else
        QVERIFY(QMetaObject::invokeMethod(window.data(), "textChangedSlot", Q_ARG(QString, QStringLiteral("F"))));
    QVERIFY(table->rowCount() > 0);
    QCOMPARE(window->selectedRecordRow(), -1);
    // Both the window's row and the view's selection model must be cleared.
    QVERIFY(table->selectionModel()->selectedIndexes().isEmpty());
}

void TestTable::headerClickSortsUntilNextRefill()
{
    setStoredKind(QStringLiteral("1"));
    setRecords(QStringLiteral("WatchFace"), {record("b"), record("c"), record("a")});
    LoginTestAccess::skipBringUp(*window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    kindAction(0)->trigger();
    // Inserted b, c, a, they are listed in reverse as a, c, b.
    QCOMPARE(column(table, 0), (QStringList{"a", "c", "b"}));

    QHeaderView *header = table->horizontalHeader();
    // A point 5 pixels into the Name section at half the header's height.
    const QPoint nameSection(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameSection);
    QVERIFY(table->isSortingEnabled());
    // The first click sorts ascending and the second descending.
    QCOMPARE(column(table, 0), (QStringList{"a", "b", "c"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameSection);
    QCOMPARE(column(table, 0), (QStringList{"c", "b", "a"}));

    kindAction(0)->trigger();
    QVERIFY(!table->isSortingEnabled());
    QVERIFY(!header->isSortIndicatorShown());
    // The next kind action turns sorting off and hides the indicator, and the rows return to the
    // refill's order.
    QCOMPARE(column(table, 0), (QStringList{"a", "c", "b"}));
}

QTEST_MAIN(TestTable)
#include "tst_table.moc"
