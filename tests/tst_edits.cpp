/*
 * Drives the record window's Update, Delete and Image buttons against a catalogue database and its
 * Watchfaces and Images folders, then checks what reached the database, the disk and the table.
 * Each test runs between start() and stop() from RecordWindowTest, and ScriptedDialogs supplies
 * the chosen file names and records every box shown. The usual sequence is to select a row, edit
 * cells with setCell, press a button by its object name, and compare rows read through TestSupport
 * with a snapshot taken beforehand. Update writes only the selected record's cells and refills the
 * table. Delete removes a name's .pbw and .png only when no other record shows that name. Image
 * stretches the chosen picture to 144x168 and stores it under the name's PNG without touching the
 * database.
 */
#include "catalogue.h"
#include "dialogs.h"
#include "hugepictures.h"
#include "login.h"
#include "recordwindow.h"
#include "records.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QTableWidget>
#include <QtTest>

using namespace RecordFiles;
using TestSupport::ScriptedDialogs;

class TestEdits : public RecordWindowTest
{
    Q_OBJECT

private slots:
    void init() { start(); }
    void cleanup() { stop(); }

    void updateWritesTheRow();
    void updateOfVanishedRecord();
    void longCellsAreWrittenWhole();
    void sharedKeys_data();
    void sharedKeys();
    void deleteRemovesUnsharedFiles_data();
    void deleteRemovesUnsharedFiles();
    void pictureIsStretchedAndStored_data();
    void pictureIsStretchedAndStored();
    void pictureIsNotSmoothed();
    void pictureFollowsEditedName();
    void pictureWhileSortedByPictures();
    void nameReachingOutsideTouchesNoFile_data();
    void nameReachingOutsideTouchesNoFile();
    void pictureCancelledOrUnloadable_data();
    void pictureCancelledOrUnloadable();
};

void TestEdits::updateWritesTheRow()
{
    QVERIFY(writeFile(watchfaces(QStringLiteral("Face34.pbw")), "package"));
    QVERIFY(writeFile(images(QStringLiteral("Face34.png")), "picture"));
    // A watch app with the selected watchface's key and its own O2, which Update must leave
    // untouched.
    QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchApp (Name, O2, MyID) values ('App', 'keep', '34')")));
    const auto unchangedFace = TestSupport::rows(QStringLiteral("select * from WatchFace where MyID <> '34'"));
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    // The texts include empty, quoted, percent, apostrophe and padded values. Column 1 (the
    // picture) and column 8 (the key) are not edited.
    const QStringList texts = {"Renamed", "", " it's 100% \"quoted\" ", "2.0", "Dev_x", "Cat", "line"};
    const int columns[] = {0, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 7; ++i)
        setCell(row, columns[i], texts.at(i));
    // An edit in a row that is not selected, which Update neither writes nor keeps.
    setCell(rowOf(QStringLiteral("Face1")), 2, QStringLiteral("not written"));

    ScriptedDialogs dialogs;
    press("pushButton_2");

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Update"));
    QCOMPARE(dialogs.boxText(0), QStringLiteral("Updated"));
    const auto stored = TestSupport::rows(QStringLiteral(
        "select Name, O1, O2, typeof(O2), O3, O4, O5, O6, O7 from WatchFace where MyID = '34'"));
    // O1 has no editable cell and keeps its stored value. The emptied O2 is stored as empty text,
    // not NULL, as typeof shows.
    QCOMPARE(stored, (QList<QStringList>{{"Renamed", "o1", "", "text", " it's 100% \"quoted\" ", "2.0", "Dev_x",
                                          "Cat", "line"}}));
    QCOMPARE(TestSupport::rows(QStringLiteral("select * from WatchFace where MyID <> '34'")), unchangedFace);
    // The watch app with the same key is not the selected record.
    QCOMPARE(TestSupport::rows(QStringLiteral("select Name, O2 from WatchApp where MyID = '34' order by rowid")),
             (QList<QStringList>{{"App34", "Watch app"}, {"App", "keep"}}));
    // No file follows the new name.
    QCOMPARE(filesIn(watchfaces()), QStringList{"Face34.pbw"});
    QCOMPARE(filesIn(images()), QStringList{"Face34.png"});
    // The refill shows what is stored and drops the other row's edit.
    QCOMPARE(cell(0, 0), QStringLiteral("Renamed"));
    QCOMPARE(cell(0, 3), QStringLiteral(" it's 100% \"quoted\" "));
    QCOMPARE(cell(rowOf(QStringLiteral("Face1")), 2), QStringLiteral("Watchface"));
}

// The record went away after the table was filled: nothing is written, and
// the box still says "Updated".
void TestEdits::updateOfVanishedRecord()
{
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    // Deleted behind the table's back, so the selected row now names no record.
    QVERIFY(TestSupport::exec(QStringLiteral("delete from WatchFace where Name = 'Face34'")));
    const auto before = allRecords();
    setCell(row, 0, QStringLiteral("Renamed"));
    ScriptedDialogs dialogs;
    press("pushButton_2");
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Update"));
    QCOMPARE(allRecords(), before);
    // The refill shows what is stored, so the unsaved new name is gone.
    QCOMPARE(rowOf(QStringLiteral("Renamed")), -1);
}

// Cells of a megabyte each, one stored and one typed in: painted from
// their leading part, written back by Update character for character.
void TestEdits::longCellsAreWrittenWhole()
{
    QString stored;
    QString typed;
    // Grows stored past 1<<20 (1,048,576) characters of "word0 word1 ...". typed gets one digit
    // per word, so it is about a seventh as long.
    for (int i = 0; stored.size() < (1 << 20); ++i) {
        stored += QStringLiteral("word%1 ").arg(i);
        typed += QString::number(i % 10);
    }
    // A character outside the basic plane takes two UTF-16 units, so losing either half would fail
    // the comparison.
    typed += QString::fromUcs4(U"\U0001D400");
    QVERIFY(TestSupport::exec(QStringLiteral("update WatchFace set O2 = ? where MyID = '34'"), {stored}));
    refill();
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 7, typed);
    // Scrolling to the cell and grabbing the table makes the long cell paint before Update.
    table()->scrollToItem(table()->item(row, 2));
    QVERIFY(!table()->grab().isNull());
    QCOMPARE(cell(row, 2), stored);

    ScriptedDialogs dialogs;
    press("pushButton_2");
    QCOMPARE(dialogs.boxText(0), QStringLiteral("Updated"));
    const auto written = TestSupport::rows(QStringLiteral("select O2, O7 from WatchFace where MyID = '34'"));
    QCOMPARE(written.size(), 1);
    // Lengths are compared first for a short message. The texts are then checked with QVERIFY, so
    // a failure does not print a megabyte.
    QCOMPARE(written.first().at(0).size(), stored.size());
    QVERIFY(written.first().at(0) == stored);
    QVERIFY(written.first().at(1) == typed);
}

// Each row chooses which of two same-key records to act on, Update or Delete, and whether the
// table was filled by search or by refill.
void TestEdits::sharedKeys_data()
{
    QTest::addColumn<QString>("key"); // null: SQL NULL
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("throughSearch");
    QTest::newRow("update the first of two") << "dup" << "Alpha" << QByteArray("pushButton_2") << false;
    QTest::newRow("update the second of two") << "dup" << "Amber" << QByteArray("pushButton_2") << false;
    QTest::newRow("update, both keys NULL") << QString() << "Alpha" << QByteArray("pushButton_2") << false;
    QTest::newRow("update a row the search listed") << "dup" << "Amber" << QByteArray("pushButton_2") << true;
    QTest::newRow("delete the first of two") << "dup" << "Alpha" << QByteArray("DeleteButton") << false;
    QTest::newRow("delete the second of two") << "dup" << "Amber" << QByteArray("DeleteButton") << false;
    QTest::newRow("delete, both keys empty") << "" << "Amber" << QByteArray("DeleteButton") << false;
    QTest::newRow("delete a row the search listed") << "dup" << "Alpha" << QByteArray("DeleteButton") << true;
}

// Catalogues from before keys were unique can hold records with one key:
// Update and Delete touch the selected one only, and keys stay as stored.
void TestEdits::sharedKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, button);
    QFETCH(bool, throughSearch);
    // A null string variant binds as SQL NULL, giving both records a NULL key.
    const QVariant storedKey = key.isNull() ? QVariant(QVariant::String) : QVariant(key);
    for (const char *name : {"Alpha", "Amber"})
        QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchFace (Name, O2, MyID) values (?, ?, ?)"),
                                  {QLatin1String(name), QLatin1String(name) + QLatin1String(" text"), storedKey}));
    if (throughSearch)
        window->findChild<QLineEdit *>()->setText(QStringLiteral("a"));
    else
        refill();
    // rowid is included, so a record deleted and inserted again elsewhere would also show as a
    // change.
    const QString othersQuery =
        QStringLiteral("select rowid, * from WatchFace where Name not in ('Alpha', 'Amber', 'Beta')");
    const auto others = TestSupport::rows(othersQuery);
    const QString other = chosen == QLatin1String("Alpha") ? QStringLiteral("Amber") : QStringLiteral("Alpha");
    const int row = select(chosen);
    QVERIFY(row >= 0);
    setCell(row, 0, QStringLiteral("Beta"));
    setCell(row, 2, QStringLiteral("new text"));

    ScriptedDialogs dialogs;
    press(button.constData());
    QCOMPARE(dialogs.boxCount(), 1);
    const bool update = button == "pushButton_2";
    QCOMPARE(dialogs.boxTitle(0), update ? QStringLiteral("Update") : QStringLiteral("Delete"));

    // TestSupport::rows shows SQL NULL as "<NULL>".
    const QString shownKey = key.isNull() ? QStringLiteral("<NULL>") : key;
    // The other record is untouched. Update adds the chosen one renamed to Beta with its key
    // unchanged, and order by Name puts Beta last.
    QList<QStringList> expected{{other, other + " text", shownKey}};
    if (update)
        expected.append({"Beta", "new text", shownKey});
    QCOMPARE(TestSupport::rows(QStringLiteral("select Name, O2, MyID from WatchFace where Name in ('Alpha', 'Amber', "
                                              "'Beta') order by Name")),
             expected);
    QCOMPARE(TestSupport::rows(othersQuery), others);
    QVERIFY(rowOf(other) >= 0);
    // The chosen name is gone from the table, renamed or deleted.
    QCOMPARE(rowOf(chosen), -1);
}

void TestEdits::deleteRemovesUnsharedFiles_data()
{
    QTest::addColumn<QString>("stored");   // SQL value of the deleted record's Name
    QTest::addColumn<QString>("shown");    // the text its cell shows, which names its files
    QTest::addColumn<QString>("sharedIn"); // the other record's table, empty for none
    QTest::addColumn<QString>("other");    // SQL value of the other record's Name
    QTest::addColumn<bool>("filesGo");
    QTest::addColumn<bool>("utf16"); // the database's text encoding: UTF-16le, else the template's UTF-8
    QTest::newRow("name used once") << "'face'" << "face" << QString() << QString() << true << false;
    QTest::newRow("another watchface has the name") << "'face'" << "face" << "WatchFace" << "'face'" << false << false;
    QTest::newRow("a watch app has the name") << "'face'" << "face" << "WatchApp" << "'face'" << false << false;
    // Names are matched case-sensitively: a stored 'Face' does not keep the files of 'face'.
    QTest::newRow("a name differing in case") << "'face'" << "face" << "WatchFace" << "'Face'" << true << false;
    // Stored apart, shown alike: the files are named by what shows.
    QTest::newRow("text '5' beside an integer 5") << "'5'" << "5" << "WatchFace" << "5" << false << false;
    QTest::newRow("integer 5 beside a text '5'") << "5" << "5" << "WatchApp" << "'5'" << false << false;
    QTest::newRow("real 5.0 beside a text '5'") << "5.0" << "5" << "WatchFace" << "'5'" << false << false;
    // The stored hex bytes are not valid UTF-8, so both names show the replacement character and
    // name the same files.
    QTest::newRow("two invalid UTF-8 names decoding alike")
        << "cast(x'61c3' as text)" << QStringLiteral("a\uFFFD") << "WatchApp" << "cast(x'61ff' as text)" << false << false;
    // A UTF-16 database keeps a lone surrogate, which the file name encodes
    // as '?': different texts, the same files.
    const QString loneSurrogate = QStringLiteral("face") + QChar(0xD800);
    const QString storedLoneSurrogate = QStringLiteral("cast(x'660061006300650000d8' as text)");
    QTest::newRow("a lone surrogate beside '?'")
        << storedLoneSurrogate << loneSurrogate << "WatchApp" << "'face?'" << false << true;
    QTest::newRow("'?' beside a lone surrogate")
        << "'face?'" << "face?" << "WatchApp" << storedLoneSurrogate << false << true;
    // 'face' differs from the '?' form the lone surrogate takes on disk, so the files go.
    QTest::newRow("a lone surrogate beside 'face'")
        << storedLoneSurrogate << loneSurrogate << "WatchFace" << "'face'" << true << true;
}

void TestEdits::deleteRemovesUnsharedFiles()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, sharedIn);
    QFETCH(QString, other);
    QFETCH(bool, filesGo);
    QFETCH(bool, utf16);
    if (utf16) {
        QVERIFY(TestSupport::recodeCatalogue(QStringLiteral("UTF-16le")));
        QCOMPARE(TestSupport::rows(QStringLiteral("PRAGMA encoding")), (QList<QStringList>{{"UTF-16le"}}));
    }
    if (!sharedIn.isEmpty())
        QVERIFY(TestSupport::exec("insert into " + sharedIn + " (Name, MyID) values (" + other + ", 'k2')"));
    // Inserted last, so the refill lists it first.
    QVERIFY(TestSupport::exec("insert into WatchFace (Name, MyID) values (" + stored + ", 'k1')"));
    // A watch app with the same key is never touched.
    QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchApp (Name, MyID) values ('other', 'k1')")));
    // Files under the shown name and under Face34. Only the .pbw and the .png may be removed, and
    // only when filesGo.
    for (const QString &file : {shown + ".pbw", shown + ".zip", QStringLiteral("Face34.pbw")})
        QVERIFY(writeFile(watchfaces(file), "package"));
    QVERIFY(writeFile(images(shown + ".png"), "picture"));
    refill();
    const auto before = allRecords();
    table()->selectRow(0);
    QCOMPARE(cell(0, 0), shown);
    QCOMPARE(cell(0, 8), QStringLiteral("k1"));

    ScriptedDialogs dialogs;
    press("DeleteButton");

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Delete"));
    QCOMPARE(dialogs.boxText(0), QStringLiteral("Deleted"));
    QList<QStringList> expected = before;
    // Removes only the deleted watchface's row, the one starting with "F" and keyed k1. Stepping i
    // back re-examines the index the removal shifted into.
    for (int i = 0; i < expected.size(); ++i) {
        if (expected.at(i).first() == "F" && expected.at(i).last() == "k1")
            expected.removeAt(i--);
    }
    QCOMPARE(allRecords(), expected);
    // The .zip is never addressed by the name; Face34's files are not this record's.
    const auto onDisk = [](const QString &file) { return QFile::decodeName(QFile::encodeName(file)); };
    QStringList packages = {"Face34.pbw", onDisk(shown + ".zip")};
    if (!filesGo)
        packages << onDisk(shown + ".pbw");
    QCOMPARE(filesIn(watchfaces()), sorted(packages));
    QCOMPARE(filesIn(images()), filesGo ? QStringList() : QStringList{onDisk(shown + ".png")});
    // The table lists watchfaces only: 34 after the deletion, plus the other record when it is a
    // watchface.
    QCOMPARE(table()->rowCount(), int(sharedIn == "WatchFace") + 34);
    // The shown name stays listed only when another watchface shows the same text and so kept the
    // files.
    QCOMPARE(rowOf(shown) >= 0, sharedIn == "WatchFace" && !filesGo);
}

void TestEdits::pictureIsStretchedAndStored_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("size");
    // Megabytes of text chunks beside the pixels: the stored picture holds
    // the pixels alone.
    QTest::addColumn<int>("textChunks");
    // Every size except "cell size" differs from 144x168 in aspect too, so the picture must be
    // stretched, not fitted.
    QTest::newRow("small png") << "small.png" << QSize(10, 12) << 0;
    QTest::newRow("wide jpeg") << "wide.jpg" << QSize(600, 90) << 0;
    QTest::newRow("tall bmp") << "tall.bmp" << QSize(50, 900) << 0;
    QTest::newRow("cell size") << "exact.png" << QSize(144, 168) << 0;
    QTest::newRow("no suffix") << "picture" << QSize(300, 300) << 0;
    QTest::newRow("png with megabytes of text") << "text.png" << QSize(300, 300) << 4;
}

void TestEdits::pictureIsStretchedAndStored()
{
    QFETCH(QString, fileName);
    QFETCH(QSize, size);
    QFETCH(int, textChunks);
    // Bytes that are not a picture, so a stored file that kept them would not read as a 144x168
    // PNG.
    QVERIFY(writeFile(images(QStringLiteral("Face34.png")), "old picture"));
    const auto before = allRecords();
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 2, QStringLiteral("unsaved"));
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    const QString path = sources->filePath(fileName);
    // With no format, Qt picks one from the suffix. The suffixless file is given PNG explicitly.
    QVERIFY(picture.save(path, fileName == "picture" ? "PNG" : nullptr));
    if (textChunks > 0)
        QVERIFY(writeFile(path, HugePictures::withTextChunks(readFile(path), textChunks, 1 << 20)));

    ScriptedDialogs dialogs;
    dialogs.queueFileName(path);
    press("pushButton_3");

    // The first recorded open-file request, or an empty request if none was made, so each field
    // comparison then fails.
    const Dialogs::FileRequest request = Dialogs::script().fileRequests.value(0);
    QCOMPARE(request.caption, QStringLiteral("Open File"));
    QCOMPARE(request.dir, TestSupport::documents());
    QCOMPARE(request.filter, Filter);
    QImageReader reader(images(QStringLiteral("Face34.png")));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage stored = reader.read();
    QCOMPARE(stored.size(), QSize(144, 168));
    QCOMPARE(stored.textKeys(), QStringList());
    // Under 64 KiB confirms that the megabytes of text were not carried over.
    QVERIFY(QFileInfo(images(QStringLiteral("Face34.png"))).size() < 64 * 1024);
    // JPEG is lossy, so the colour is compared loosely.
    const QColor centre = stored.pixelColor(72, 84);
    QVERIFY2(centre.blue() > 240 && centre.red() < 16 && centre.green() < 16, qPrintable(centre.name()));
    // The picture cell shows the stored image as its decoration and carries no text.
    const QPixmap shown = table()->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(shown.size(), QSize(144, 168));
    QVERIFY(table()->item(row, 1)->text().isEmpty());
    // Neither the database nor the table's other cells change.
    QCOMPARE(allRecords(), before);
    QCOMPARE(cell(row, 2), QStringLiteral("unsaved"));
    // A successful Image press shows no box.
    QCOMPARE(dialogs.boxCount(), 0);
    QCOMPARE(filesIn(images()), QStringList{"Face34.png"});
}

void TestEdits::pictureIsNotSmoothed()
{
    // Four pixels stretched without smoothing stay four blocks of pure colour.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(1, 0, qRgb(0, 255, 0));
    picture.setPixel(0, 1, qRgb(0, 0, 255));
    picture.setPixel(1, 1, qRgb(255, 255, 255));
    QVERIFY(picture.save(sources->filePath(QStringLiteral("four.png"))));
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    ScriptedDialogs dialogs;
    dialogs.queueFileName(sources->filePath(QStringLiteral("four.png")));
    press("pushButton_3");

    const QImage stored = QImage(images(QStringLiteral("Face34.png"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(stored.size(), QSize(144, 168));
    for (int y = 0; y < 168; ++y) {
        for (int x = 0; x < 144; ++x) {
            // Each quarter of 144x168 is one source pixel: x below 72 and y below 84 map to pixel
            // 0,0. So 71,83 must be red and 72,84 white.
            const QRgb expected = picture.pixel(x < 72 ? 0 : 1, y < 84 ? 0 : 1);
            if (stored.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(stored.pixel(x, y), 0, 16)));
        }
    }
}

void TestEdits::pictureFollowsEditedName()
{
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 0, QStringLiteral("New name"));
    // The file is named after the cell's unsaved text, not the stored name.
    const QString green = greenPicture();
    QVERIFY(!green.isEmpty());
    ScriptedDialogs dialogs;
    dialogs.queueFileName(green);
    press("pushButton_3");
    QCOMPARE(filesIn(images()), QStringList{"New name.png"});
    QCOMPARE(QImage(images(QStringLiteral("New name.png"))).size(), QSize(144, 168));
}

void TestEdits::pictureWhileSortedByPictures()
{
    // Sorted by the picture column, placing the new picture cell moves its
    // row; the picture still belongs to the record that was selected.
    table()->setSortingEnabled(true);
    table()->sortByColumn(1, Qt::AscendingOrder);
    const int row = select(QStringLiteral("Face20"));
    // Face20 is not the first row after sorting, so any move the new cell causes changes the row
    // number.
    QVERIFY(row > 0);
    const QString green = greenPicture();
    QVERIFY(!green.isEmpty());
    ScriptedDialogs dialogs;
    dialogs.queueFileName(green);
    press("pushButton_3");
    QCOMPARE(filesIn(images()), QStringList{"Face20.png"});
}

void TestEdits::nameReachingOutsideTouchesNoFile_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("title");
    // Image shows no box on success; Delete shows its "Delete" box.
    QTest::newRow("Image") << QByteArray("pushButton_3") << QString();
    QTest::newRow("Delete") << QByteArray("DeleteButton") << "Delete";
}

// A name typed into the Name cell with a slash in it addresses files outside
// Images and Watchfaces; no file there is written or removed.
void TestEdits::nameReachingOutsideTouchesNoFile()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, title);
    // Files under the working folder that the name "../x" could reach. Both must keep their bytes.
    const QString outside = TestSupport::workingFolder() + QLatin1String("/x");
    QVERIFY(writeFile(outside + ".pbw", "package"));
    QVERIFY(writeFile(outside + ".png", "picture"));
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 0, QStringLiteral("../x"));
    const QString green = greenPicture();
    QVERIFY(!green.isEmpty());

    ScriptedDialogs dialogs;
    dialogs.queueFileName(green);
    press(button.constData());

    QCOMPARE(dialogs.boxCount(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty())
        QCOMPARE(dialogs.boxTitle(0), title);
    QCOMPARE(readFile(outside + ".pbw"), QByteArray("package"));
    QCOMPARE(readFile(outside + ".png"), QByteArray("picture"));
    // No picture is written under any name, not even inside Images.
    QVERIFY(filesIn(images()).isEmpty());
}

void TestEdits::pictureCancelledOrUnloadable_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("hadPicture");
    QTest::newRow("cancelled, picture stored") << true << true;
    QTest::newRow("cancelled, no picture") << true << false;
    QTest::newRow("unloadable, picture stored") << false << true;
    QTest::newRow("unloadable, no picture") << false << false;
}

void TestEdits::pictureCancelledOrUnloadable()
{
    QFETCH(bool, cancelled);
    QFETCH(bool, hadPicture);
    // The bytes Face34.png holds beforehand, compared after the press.
    const QByteArray oldBytes = face34Picture(hadPicture);
    refill();
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    QTableWidgetItem *oldCell = table()->item(row, 1);
    // A file that exists but holds no picture, so loading it fails.
    const QString chosen = source(QStringLiteral("notes.txt"), "no picture in here");

    ScriptedDialogs dialogs;
    // With no queued name the file dialog acts as cancelled.
    if (!cancelled)
        dialogs.queueFileName(chosen);
    TestSupport::LogCapture log;
    press("pushButton_3");

    QCOMPARE(readFile(images(QStringLiteral("Face34.png"))), oldBytes);
    QCOMPARE(filesIn(images()), hadPicture ? QStringList{"Face34.png"} : QStringList());
    if (cancelled) {
        QVERIFY(log.allLines().isEmpty());
        // A cancel leaves the very same item in the picture cell.
        QCOMPARE(table()->item(row, 1), oldCell);
        return;
    }
    // The failed load is reported only in the debug log, with two blanks around the quoted path.
    QCOMPARE(log.debugLines(), QStringList{"Image  \"" + chosen + "\"  was not opened!"});
    const QImage shown = table()->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>().toImage();
    // An unloadable picture shows the noimage resource. Both images are converted to ARGB32, so
    // only their pixels are compared.
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
             QImage(QStringLiteral(":/noimage.png")).convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestEdits)
#include "tst_edits.moc"
