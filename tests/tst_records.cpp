/*
 * Drives the record window through its Add, Update (pushButton_2), Delete and Image (pushButton_3)
 * buttons and checks what each leaves behind in the database, the Watchfaces and images folders,
 * the table widget and the scripted message boxes and file dialogs. Each test fills
 * ScriptedDialogs with the file names the window will ask for, presses a button by its object
 * name, and then compares database rows, file contents and cells with a snapshot taken before the
 * press. Data-driven tests pair a *_data method that lists the rows with a body that fetches them.
 * Failure cases damage the database, its kind setting, file permissions or folders before the
 * press, and undo permission changes before checking the outcome.
 */
#include "catalogue.h"
#include "dialogs.h"
#include "hugepictures.h"
#include "lifecycle_support.h"
#include "login.h"
#include "recordwindow.h"
#include "recordrows.h"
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

class TestRecords : public RecordWindowTest
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so each row starts from a fresh window
    // and database.
    void init() { start(); }
    // Runs after every row, so damage one row does to the database or folders does not carry into
    // the next.
    void cleanup() { stop(); }

    void uniqueKey_data();
    void uniqueKey();
    void addStoresPackage_data();
    void addStoresPackage();
    void addCancelledDoesNothing();
    void addSameFileTwice();
    void addNeverOverwrites_data();
    void addNeverOverwrites();
    void addFailsWhenPackageIsMissing();
    void addKeysStayUnique();
    void addInsertFails_data();
    void addInsertFails();
    void unknownKind_data();
    void unknownKind();
    void statementDoesNotPrepare_data();
    void statementDoesNotPrepare();
    void databaseDoesNotOpen_data();
    void databaseDoesNotOpen();
    void noSelectionDoesNothing_data();
    void noSelectionDoesNothing();
    void imageRefusesHugePictures_data();
    void imageRefusesHugePictures();
    void imageOverAnotherFormatStays_data();
    void imageOverAnotherFormatStays();
    void imageThatCannotBeStored_data();
    void imageThatCannotBeStored();

private:
    // Reads the pixmap shown in column 1 of a row. Converting to RGB32 lets two pictures compare
    // equal whatever format each was loaded in.
    QImage shownPicture(int row) const
    {
        return table()->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>().toImage().convertToFormat(
            QImage::Format_RGB32);
    }
};

void TestRecords::uniqueKey_data()
{
    QTest::addColumn<QStringList>("faceKeys");
    QTest::addColumn<QStringList>("appKeys");
    QTest::addColumn<QString>("expected");
    // Base key of the cases. Only WatchFace is asked about, so the WatchApp row shows that keys of
    // the other kind are not counted.
    const QString k = QStringLiteral("2024-05-06-07-08-09");
    QTest::newRow("free") << QStringList() << QStringList() << k;
    QTest::newRow("taken once") << QStringList{k} << QStringList() << k + "-2";
    QTest::newRow("taken twice") << QStringList{k, k + "-2"} << QStringList() << k + "-3";
    // Taken k and k-3 give k-2: the lowest free suffix is used, not one past the highest.
    QTest::newRow("gap is reused") << QStringList{k, k + "-3"} << QStringList() << k + "-2";
    QTest::newRow("only a suffixed key taken") << QStringList{k + "-2"} << QStringList() << k;
    QTest::newRow("other kind does not count") << QStringList() << QStringList{k} << k;
    // A key that only starts with k does not take k, so the match must be exact and not a prefix.
    QTest::newRow("longer key with the same start") << QStringList{k + "5"} << QStringList() << k;
}

void TestRecords::uniqueKey()
{
    QFETCH(QStringList, faceKeys);
    QFETCH(QStringList, appKeys);
    QFETCH(QString, expected);
    for (const QString &key : faceKeys)
        QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchFace (Name, MyID) values ('x', ?)"), {key}));
    for (const QString &key : appKeys)
        QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchApp (Name, MyID) values ('x', ?)"), {key}));
    // uniqueKey runs against the window's open connection, so the connection is opened around the
    // call and closed before the compare.
    QVERIFY(window->connOpen());
    const QString key = Records::uniqueKey(QStringLiteral("WatchFace"), QStringLiteral("2024-05-06-07-08-09"));
    window->connClose();
    QCOMPARE(key, expected);
}

void TestRecords::addStoresPackage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    // Each row gives the kind written into the settings row, the chosen file, and the record name
    // Add should derive from it. The name loses only the last suffix, whatever it is:
    // "face.night.pbw" gives "face.night" and "face.zip" gives "face".
    QTest::newRow("face.pbw") << "1" << "face.pbw" << "face";
    QTest::newRow("two dots keep the inner one") << "1" << "face.night.pbw" << "face.night";
    QTest::newRow("not a .pbw") << "1" << "face.zip" << "face";
    QTest::newRow("no suffix") << "1" << "face" << "face";
    // A single quote in the name must reach the database as it stands.
    QTest::newRow("single quote") << "1" << "it's mine.pbw" << "it's mine";
    QTest::newRow("watch app") << "2" << "app.pbw" << "app";
}

void TestRecords::addStoresPackage()
{
    QFETCH(QString, kind);
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QVERIFY(TestSupport::exec(QStringLiteral("update Nastroyki set N1 = ? where rowid = 1"), {kind}));
    refill();
    const QString table = Catalogue::recordTable(kind);
    // Kind "1" stores into the table recordTable gives it and leaves WatchApp alone; any other
    // kind here is "2" and leaves WatchFace alone.
    const QString otherTable = kind == "1" ? QStringLiteral("WatchApp") : QStringLiteral("WatchFace");
    const auto others = TestSupport::rows("select * from " + otherTable);
    const int before = TestSupport::rows("select * from " + table).size();
    // A search text does not narrow the refill.
    auto *search = window->findChild<QLineEdit *>();
    search->setText(QStringLiteral("zzz"));
    // With the search text set, no row matches, so the rowCount check after the press shows that
    // the refill lists every record anyway.
    QCOMPARE(this->table()->rowCount(), 0);
    const QString chosen = source(fileName, "bytes of " + fileName.toUtf8());

    ScriptedDialogs dialogs;
    dialogs.queueFileName(chosen);
    press("AddButton");

    QCOMPARE(Dialogs::script().fileRequests.size(), 1);
    const Dialogs::FileRequest request = Dialogs::script().fileRequests.first();
    QCOMPARE(request.caption, QStringLiteral("Open File"));
    QCOMPARE(request.dir, TestSupport::documents());
    QCOMPARE(request.filter, Filter);
    QVERIFY(!request.hadSelectedFilter);

    // The package goes into the Watchfaces folder under its own file name for both kinds.
    QCOMPARE(filesIn(watchfaces()), QStringList{fileName});
    QCOMPARE(readFile(watchfaces(fileName)), "bytes of " + fileName.toUtf8());

    const auto added = TestSupport::rows("select Name, O1, O2, O3, O4, O5, O6, O7, MyID from " + table
                                         + " where rowid > ?", {before});
    QCOMPARE(added.size(), 1);
    // A new record has Name, a NULL O1 and the values 1 to 6 in O2 to O7. The ninth column, MyID,
    // is matched against the time-key pattern.
    QCOMPARE(added.first().mid(0, 8), (QStringList{name, "<NULL>", "1", "2", "3", "4", "5", "6"}));
    QVERIFY2(TimeKeyPattern.match(added.first().at(8)).hasMatch(), qPrintable(added.first().at(8)));
    QCOMPARE(TestSupport::rows("select * from " + otherTable), others);

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Save"));
    QCOMPARE(dialogs.boxText(0), QStringLiteral("Saved"));

    // The refill lists the new record first.
    QCOMPARE(this->table()->rowCount(), before + 1);
    QCOMPARE(cell(0, 0), name);
    QCOMPARE(cell(0, 2), QStringLiteral("1"));
    QCOMPARE(cell(0, 8), added.first().at(8));
    QCOMPARE(search->text(), QStringLiteral("zzz"));
}

void TestRecords::addCancelledDoesNothing()
{
    const auto before = allRecords();
    // An edit that was never saved; it must survive a cancelled Add because no refill runs.
    setCell(0, 2, QStringLiteral("unsaved"));
    ScriptedDialogs dialogs;
    // No file name is queued, so the file dialog returns as if cancelled.
    press("AddButton");
    QCOMPARE(dialogs.fileRequestCount(), 1);
    QCOMPARE(dialogs.boxCount(), 0);
    QCOMPARE(allRecords(), before);
    QVERIFY(filesIn(watchfaces()).isEmpty());
    // No refill either: the unsaved edit is still there.
    QCOMPARE(cell(0, 2), QStringLiteral("unsaved"));
}

void TestRecords::addSameFileTwice()
{
    const QString chosen = source(QStringLiteral("face.pbw"), "first");
    ScriptedDialogs dialogs;
    dialogs.queueFileName(chosen);
    press("AddButton");
    // The source changes between presses; the stored package must keep the first bytes.
    QVERIFY(writeFile(chosen, "second"));
    dialogs.queueFileName(chosen);
    press("AddButton");

    QCOMPARE(dialogs.boxCount(), 2);
    QCOMPARE(dialogs.boxTitle(1), QStringLiteral("Save"));
    QCOMPARE(readFile(watchfaces(QStringLiteral("face.pbw"))), QByteArray("first"));
    const auto keys = TestSupport::rows(QStringLiteral("select MyID from WatchFace where Name = 'face'"));
    QCOMPARE(keys.size(), 2);
    QVERIFY(keys.at(0) != keys.at(1));
    // 34 records to start with plus the two Adds. Both presses store a record with its own key,
    // although only one package file exists.
    QCOMPARE(table()->rowCount(), 36);
}

void TestRecords::addNeverOverwrites_data()
{
    QTest::addColumn<bool>("chooseTheStoredFile");
    // In both rows a face.pbw is already stored, either chosen itself or shadowed by a source file
    // of the same name; neither press may change its bytes.
    QTest::newRow("the file in Watchfaces itself") << true;
    QTest::newRow("another file of the same name") << false;
}

void TestRecords::addNeverOverwrites()
{
    QFETCH(bool, chooseTheStoredFile);
    QVERIFY(writeFile(watchfaces(QStringLiteral("face.pbw")), "stored"));
    const QString chosen = chooseTheStoredFile ? watchfaces(QStringLiteral("face.pbw"))
                                               : source(QStringLiteral("face.pbw"), "newer");
    ScriptedDialogs dialogs;
    dialogs.queueFileName(chosen);
    press("AddButton");
    QCOMPARE(readFile(watchfaces(QStringLiteral("face.pbw"))), QByteArray("stored"));
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Save"));
    // The press still adds exactly one record and reports "Save", although the package was not
    // copied over.
    QCOMPARE(TestSupport::rows(QStringLiteral("select count(*) from WatchFace where Name = 'face'")),
             (QList<QStringList>{{"1"}}));
}

void TestRecords::addFailsWhenPackageIsMissing()
{
    const auto before = allRecords();
    setCell(0, 2, QStringLiteral("unsaved"));
    ScriptedDialogs dialogs;
    // The chosen path names a file that does not exist in the sources folder.
    dialogs.queueFileName(sources->filePath(QStringLiteral("gone.pbw")));
    press("AddButton");
    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs.boxText(0).contains(QLatin1String("gone.pbw")), qPrintable(dialogs.boxText(0)));
    QCOMPARE(allRecords(), before);
    QVERIFY(filesIn(watchfaces()).isEmpty());
    // The cell shows its stored value again, unlike after a cancel, so a refill ran after the
    // error box.
    QCOMPARE(cell(0, 2), QStringLiteral("Watchface"));
}

void TestRecords::addKeysStayUnique()
{
    // Every key Add could take from the clock in the next seconds is already
    // used, so the new record must get a suffixed one.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // One key per second for the next 30 seconds, enough that the press falls inside that span
    // wherever the clock stands.
    for (int s = 0; s < 30; ++s) {
        taken << Catalogue::timeKey(now.addSecs(s));
        QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchFace (Name, MyID) values ('old', ?)"),
                                  {taken.last()}));
    }
    ScriptedDialogs dialogs;
    dialogs.queueFileName(source(QStringLiteral("face.pbw")));
    press("AddButton");
    const auto added = TestSupport::rows(QStringLiteral("select MyID from WatchFace where Name = 'face'"));
    QCOMPARE(added.size(), 1);
    const QString key = added.first().first();
    QVERIFY2(!taken.contains(key), qPrintable(key));
    // chopped(2) drops the "-2" suffix, so the key must be a taken time key plus that suffix.
    QVERIFY2(key.endsWith(QLatin1String("-2")) && taken.contains(key.chopped(2)), qPrintable(key));
}

void TestRecords::addInsertFails_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<bool>("packageThere");
    // Each cause names its damage and a piece of text the error box must contain; every cause is
    // run with and without a package already in Watchfaces, so there are eight rows in all.
    const struct {
        const char *name;
        const char *damage;
        const char *errorPart;
    } causes[] = {
        {"kind row neither 1 nor 2", "kind", "No query"},
        {"read-only database", "read-only", "readonly database"},
        {"the table refuses the record", "refusal", "no new faces"},
        {"record table's pages corrupt", "corrupt", "malformed"},
    };
    for (const auto &cause : causes) {
        QTest::addRow("%s, package new", cause.name) << cause.damage << cause.errorPart << false;
        QTest::addRow("%s, package there before", cause.name) << cause.damage << cause.errorPart << true;
    }
}

// A package whose record was not inserted would be packed at every close
// with no record naming it; only the copy this press made goes.
void TestRecords::addInsertFails()
{
    QFETCH(QString, damage);
    QFETCH(QString, errorPart);
    QFETCH(bool, packageThere);
    if (packageThere)
        QVERIFY(writeFile(watchfaces(QStringLiteral("face.pbw")), "stored before"));
    if (damage == QLatin1String("kind"))
        QVERIFY(TestSupport::exec(QStringLiteral("update Nastroyki set N1 = '1 ' where rowid = 1")));
    else if (damage == QLatin1String("refusal"))
        QVERIFY(TestSupport::refuseChanges(QStringLiteral("WatchFace"), QStringLiteral("no new faces")));
    const auto before = allRecords();
    if (damage == QLatin1String("corrupt")) {
        // The settings rows still read, so the insert is tried and fails.
        const int page =
            TestSupport::rows(QStringLiteral("select rootpage from sqlite_master where name = 'WatchFace'"))
                .value(0)
                .value(0)
                .toInt();
        QVERIFY(page > 1);
        QFile file(TestSupport::databasePath());
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(qint64(page - 1) * 4096));
        QCOMPARE(file.write(QByteArray(4096, 'x')), qint64(4096));
    }
    // Snapshot of the database bytes; a failed insert must leave the file exactly as it was.
    const QByteArray database = readFile(TestSupport::databasePath());
    QScopedPointer<Lifecycle::WithoutPermissions> readOnly;
    if (damage == QLatin1String("read-only")) {
        readOnly.reset(new Lifecycle::WithoutPermissions(TestSupport::databasePath(), QFileDevice::ReadOwner));
        QFile probe(TestSupport::databasePath());
        // If the process can still open the file for writing, the read-only case would test
        // nothing, so the row fails here.
        QVERIFY(!probe.open(QIODevice::ReadWrite));
    }

    ScriptedDialogs dialogs;
    dialogs.queueFileName(source(QStringLiteral("face.pbw"), "chosen now"));
    press("AddButton");
    // Permissions come back before the checks, which read the database.
    readOnly.reset();

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs.boxText(0).contains(errorPart), qPrintable(dialogs.boxText(0)));
    QCOMPARE(readFile(TestSupport::databasePath()), database);
    // The corrupt table cannot be read back reliably, so only the file bytes are compared for that
    // row.
    if (damage != QLatin1String("corrupt"))
        QCOMPARE(allRecords(), before);
    // A package already there before the press stays with its old bytes; a copy this press made is
    // removed.
    QCOMPARE(filesIn(watchfaces()), packageThere ? QStringList{"face.pbw"} : QStringList());
    if (packageThere)
        QCOMPARE(readFile(watchfaces(QStringLiteral("face.pbw"))), QByteArray("stored before"));
}

// The shared failure paths of the three writing buttons.
void TestRecords::unknownKind_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("kindStatement");
    const QString missing = QStringLiteral("delete from Nastroyki where rowid = 1");
    const QString other = QStringLiteral("update Nastroyki set N1 = '3' where rowid = 1");
    // Three buttons times two ways of losing the kind: the settings row deleted, or its kind set
    // to "3".
    for (const char *button : {"AddButton", "pushButton_2", "DeleteButton"}) {
        QTest::addRow("%s, row 1 missing", button) << QByteArray(button) << missing;
        QTest::addRow("%s, kind 3", button) << QByteArray(button) << other;
    }
}

void TestRecords::unknownKind()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, kindStatement);
    // Files of the selected record Face34. The failing press must not remove them, even for
    // Delete.
    QVERIFY(writeFile(watchfaces(QStringLiteral("Face34.pbw")), "package"));
    QVERIFY(writeFile(images(QStringLiteral("Face34.png")), "picture"));
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 2, QStringLiteral("edited"));
    QVERIFY(TestSupport::exec(kindStatement));
    const auto before = allRecords();

    ScriptedDialogs dialogs;
    dialogs.queueFileName(source(QStringLiteral("face.pbw")));
    press(button.constData());

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    // Both ways of losing the kind give the same error text.
    QCOMPARE(dialogs.boxText(0), EmptyStatementError);
    QCOMPARE(allRecords(), before);
    QVERIFY(QFile::exists(watchfaces(QStringLiteral("Face34.pbw"))));
    QVERIFY(QFile::exists(images(QStringLiteral("Face34.png"))));
    // Add's copy is made before the kind is known, and goes with the record.
    QVERIFY(!QFile::exists(watchfaces(QStringLiteral("face.pbw"))));
    // The refill ran: a kind that names no table lists nothing.
    QCOMPARE(table()->rowCount(), 0);
}

void TestRecords::statementDoesNotPrepare_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("Add") << QByteArray("AddButton");
    QTest::newRow("Update") << QByteArray("pushButton_2");
    QTest::newRow("Delete") << QByteArray("DeleteButton");
}

// The box gives the database's reason, not the binding's complaint about a
// statement that never prepared.
void TestRecords::statementDoesNotPrepare()
{
    QFETCH(QByteArray, button);
    // Face34 is selected before the WatchFace table is dropped, so Update and Delete have a record
    // to act on.
    QVERIFY(writeFile(watchfaces(QStringLiteral("Face34.pbw")), "package"));
    QVERIFY(writeFile(images(QStringLiteral("Face34.png")), "picture"));
    QVERIFY(select(QStringLiteral("Face34")) >= 0);
    QVERIFY(TestSupport::exec(QStringLiteral("drop table WatchFace")));
    const auto appsBefore = TestSupport::rows(QStringLiteral("select * from WatchApp"));

    ScriptedDialogs dialogs;
    dialogs.queueFileName(source(QStringLiteral("face.pbw")));
    press(button.constData());

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs.boxText(0).startsWith(QLatin1String("no such table: WatchFace")), qPrintable(dialogs.boxText(0)));
    // The failed statement touches no other table.
    QCOMPARE(TestSupport::rows(QStringLiteral("select * from WatchApp")), appsBefore);
    QVERIFY(QFile::exists(watchfaces(QStringLiteral("Face34.pbw"))));
    QVERIFY(QFile::exists(images(QStringLiteral("Face34.png"))));
    QCOMPARE(table()->rowCount(), 0);
}

void TestRecords::databaseDoesNotOpen_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("Add") << QByteArray("AddButton");
    QTest::newRow("Update") << QByteArray("pushButton_2");
    QTest::newRow("Delete") << QByteArray("DeleteButton");
}

void TestRecords::databaseDoesNotOpen()
{
    QFETCH(QByteArray, button);
    QVERIFY(writeFile(watchfaces(QStringLiteral("Face34.pbw")), "package"));
    QVERIFY(writeFile(images(QStringLiteral("Face34.png")), "picture"));
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 2, QStringLiteral("edited"));
    // SQLite cannot open a folder as its database.
    QVERIFY(QFile::remove(TestSupport::databasePath()));
    // A folder where the database file was makes the open fail.
    QVERIFY(QDir().mkdir(TestSupport::databasePath()));

    ScriptedDialogs dialogs;
    dialogs.queueFileName(source(QStringLiteral("face.pbw")));
    TestSupport::LogCapture log;
    press(button.constData());

    // The press logs both lines and shows no box.
    QCOMPARE(log.debugLines(), (QStringList{"Faild to  open the database", "Failed to open the database"}));
    QCOMPARE(dialogs.boxCount(), 0);
    // The table still lists all 34 records and keeps the unsaved edit, so no refill ran after the
    // failed open.
    QCOMPARE(table()->rowCount(), 34);
    QCOMPARE(cell(row, 2), QStringLiteral("edited"));
    QVERIFY(QFile::exists(watchfaces(QStringLiteral("Face34.pbw"))));
    QVERIFY(QFile::exists(images(QStringLiteral("Face34.png"))));
    // Add's copy comes before the database, and goes with the record.
    QVERIFY(!QFile::exists(watchfaces(QStringLiteral("face.pbw"))));
}

void TestRecords::noSelectionDoesNothing_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("fileRequests");
    // Without a selection, Update and Delete ask for no file, while Image still asks for one. No
    // row changes, no box opens, nothing is logged and the Face34 files stay.
    QTest::newRow("Update") << QByteArray("pushButton_2") << 0;
    QTest::newRow("Delete") << QByteArray("DeleteButton") << 0;
    QTest::newRow("Image") << QByteArray("pushButton_3") << 1;
}

void TestRecords::noSelectionDoesNothing()
{
    QFETCH(QByteArray, button);
    QFETCH(int, fileRequests);
    QVERIFY(writeFile(watchfaces(QStringLiteral("Face34.pbw")), "package"));
    QVERIFY(writeFile(images(QStringLiteral("Face34.png")), "picture"));
    setCell(0, 2, QStringLiteral("edited"));
    const auto before = allRecords();
    // A valid picture is queued so that Image has a file, and stores nothing only because no row
    // is selected.
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(sources->filePath(QStringLiteral("red.png"))));

    ScriptedDialogs dialogs;
    dialogs.queueFileName(sources->filePath(QStringLiteral("red.png")));
    TestSupport::LogCapture log;
    press(button.constData());

    QCOMPARE(dialogs.fileRequestCount(), fileRequests);
    QCOMPARE(dialogs.boxCount(), 0);
    QVERIFY(log.allLines().isEmpty());
    QCOMPARE(allRecords(), before);
    QCOMPARE(cell(0, 2), QStringLiteral("edited"));
    QCOMPARE(filesIn(watchfaces()), QStringList{"Face34.pbw"});
    QCOMPARE(filesIn(images()), QStringList{"Face34.png"});
    QCOMPARE(readFile(images(QStringLiteral("Face34.png"))), QByteArray("picture"));
}

void TestRecords::imageRefusesHugePictures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    // Each row is a small file that declares or unpacks into a far larger picture, or into a file
    // too costly to load, built by HugePictures.
    QTest::newRow("GIF frame on a far larger screen")
        << "screen.gif" << HugePictures::gifOnScreen(QSize(100, 100), QSize(5000, 5000));
    QTest::newRow("ICO entry holding a far larger PNG")
        << "icon.ico" << HugePictures::icoWrapping(HugePictures::onePng(QSize(5000, 5000)));
    // 4097 by 4096 pixels puts the picture just over the pixel limit.
    QTest::newRow("PNG over the pixel limit") << "huge.png" << HugePictures::onePng(QSize(4097, 4096));
    QTest::newRow("ICO entry of a PNG with megabytes of text")
        << "text.ico" << HugePictures::icoWrapping(HugePictures::withTextChunks(HugePictures::onePng(QSize(16, 16)), 2, 1 << 20));
    QTest::newRow("progressive JPEG of a thousand scans")
        << "scans.jpg" << HugePictures::progressiveJpeg(QSize(4096, 4096), 1000);
    QTest::newRow("ICNS raw icon sized by its length past the pixel limit") << "raw.icns" << HugePictures::monoIcns(4112);
}

// Such a file is a failed load: the placeholder in the cell, and the
// record's stored picture stays.
void TestRecords::imageRefusesHugePictures()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    // face34Picture(true) gives Face34 a stored picture and returns its bytes; they must still be
    // there after the refused load.
    const QByteArray oldBytes = face34Picture(true);
    QVERIFY(!oldBytes.isEmpty());
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    const QString chosen = source(fileName, bytes);

    ScriptedDialogs dialogs;
    dialogs.queueFileName(chosen);
    TestSupport::LogCapture log;
    press("pushButton_3");

    QCOMPARE(dialogs.boxCount(), 0);
    QCOMPARE(log.debugLines(), QStringList{"Image  \"" + chosen + "\"  was not opened!"});
    // The cell shows the placeholder picture from the resources and has no picture file set.
    QCOMPARE(shownPicture(row), QImage(QStringLiteral(":/noimage.png")).convertToFormat(QImage::Format_RGB32));
    QVERIFY(!table()->item(row, 1)->data(RecordRows::PictureFileRole).isValid());
    QCOMPARE(readFile(images(QStringLiteral("Face34.png"))), oldBytes);
    // The refused file is not copied into the images folder.
    QCOMPARE(filesIn(images()), QStringList{"Face34.png"});
}

void TestRecords::imageOverAnotherFormatStays_data()
{
    QTest::addColumn<QString>("older");
    QTest::newRow("over a JPEG") << "Face1.jpg";
    QTest::newRow("over a BMP") << "Face1.bmp";
    QTest::newRow("over a file named exactly Name") << "Face1";
}

// The picture Image stores is the one the refill shows, Print prints and
// Delete removes, whatever other picture the record had.
void TestRecords::imageOverAnotherFormatStays()
{
    QFETCH(QString, older);
    QImage red(144, 168, QImage::Format_RGB32);
    red.fill(Qt::red);
    // A file named "Face1" has no suffix to infer a format from, so every case other than .bmp is
    // saved as JPEG explicitly.
    QVERIFY(red.save(images(older), older.endsWith(QLatin1String(".bmp")) ? "BMP" : "JPEG"));
    refill();
    int row = select(QStringLiteral("Face1"));
    QVERIFY(row >= 0);
    // (72, 84) is the centre of the 144 by 168 picture. Above 240 allows for JPEG loss while still
    // showing the older red picture is listed.
    QVERIFY(qRed(shownPicture(row).pixel(72, 84)) > 240);
    const QString green = greenPicture();
    QVERIFY(!green.isEmpty());

    ScriptedDialogs dialogs;
    dialogs.queueFileName(green);
    press("pushButton_3");
    QCOMPARE(dialogs.boxCount(), 0);
    // Image stores the new picture as Face1.png whatever format the older one had.
    QCOMPARE(table()->item(row, 1)->data(RecordRows::PictureFileRole).toString(), images(QStringLiteral("Face1.png")));

    refill();
    row = rowOf(QStringLiteral("Face1"));
    // After a refill the shown picture is the green PNG, exact because PNG is lossless, rather
    // than the older red file still in the folder.
    QCOMPARE(shownPicture(row).pixel(72, 84), qRgb(0, 255, 0));
    QCOMPARE(table()->item(row, 1)->data(RecordRows::PictureFileRole).toString(), images(QStringLiteral("Face1.png")));
}

void TestRecords::imageThatCannotBeStored_data()
{
    QTest::addColumn<bool>("hadPicture");
    QTest::newRow("over a stored picture") << true;
    QTest::newRow("first picture") << false;
}

// The cell stays as it was, a box names the file and the reason, and no
// file is left where a close would pack it.
void TestRecords::imageThatCannotBeStored()
{
    QFETCH(bool, hadPicture);
    // face34Picture(hadPicture) returns the stored bytes, which are empty when there is no
    // picture; both are compared after the failed store.
    const QByteArray oldBytes = face34Picture(hadPicture);
    refill();
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    QTableWidgetItem *oldCell = table()->item(row, 1);
    const QImage oldShown = shownPicture(row);
    const QString green = greenPicture();
    QVERIFY(!green.isEmpty());
    // Snapshot of the working folder, to show that the failed store leaves no stray file there.
    const QStringList rootBefore = filesIn(TestSupport::workingFolder());

    ScriptedDialogs dialogs;
    dialogs.queueFileName(green);
    {
        Lifecycle::UnwritableFolder locked(images());
        // Some processes can write into a folder without write permission; then the failure cannot
        // be produced and the row is skipped.
        if (!locked.holds())
            QSKIP("this process can write into a folder without write permission");
        // The press happens inside the block, so the folder becomes writable again before the
        // checks read it.
        press("pushButton_3");
    }

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    const QString text = dialogs.boxText(0);
    QVERIFY2(text.contains(images(QStringLiteral("Face34.png"))), qPrintable(text));
    // The box must carry the system's text for a permission error, as well as the target path.
    QVERIFY2(text.contains(QString::fromLocal8Bit(strerror(EACCES))), qPrintable(text));
    // The same item pointer shows the cell was not replaced, not just redrawn with the same
    // picture.
    QCOMPARE(table()->item(row, 1), oldCell);
    QCOMPARE(shownPicture(row), oldShown);
    QCOMPARE(filesIn(images()), hadPicture ? QStringList{"Face34.png"} : QStringList());
    QCOMPARE(readFile(images(QStringLiteral("Face34.png"))), oldBytes);
    QCOMPARE(filesIn(TestSupport::workingFolder()), rootBefore);
}

// QTEST_MAIN creates the application object the window needs and runs every private slot, once per
// data row.
QTEST_MAIN(TestRecords)
#include "tst_records.moc"
