#include "catalogue.h"
#include "dialogs.h"
#include "login.h"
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

using TestSupport::ScriptedDialogs;

namespace {

const QString Filter = QStringLiteral("All files (*.*);;Pebble apps and watchfaces (*.pbw)");
// What Qt's SQLite layer reports for a query that was never given a statement.
const QString EmptyStatementError = QStringLiteral("No query Unable to fetch row");
const QRegularExpression TimeKeyPattern(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d(-\\d+)?$"));

QString watchfaces(const QString &file = QString())
{
    return TestSupport::workingFolder() + QLatin1String("/Watchfaces/") + file;
}

QString images(const QString &file = QString())
{
    return TestSupport::workingFolder() + QLatin1String("/Images/") + file;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList filesIn(const QString &folder)
{
    return sorted(QDir(folder).entryList(QDir::Files | QDir::Hidden));
}

// Everything stored in both record tables, so a test can see that nothing changed.
QList<QStringList> allRecords()
{
    return TestSupport::rows(QStringLiteral(
        "select 'F', Name, O1, O2, O3, O4, O5, O6, O7, MyID from WatchFace union all "
        "select 'A', Name, O1, O2, O3, O4, O5, O6, O7, MyID from WatchApp order by 1, 10, 2"));
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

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

    void unknownKind_data();
    void unknownKind();
    void databaseDoesNotOpen_data();
    void databaseDoesNotOpen();
    void noSelectionDoesNothing_data();
    void noSelectionDoesNothing();

    void updateWritesTheRow();
    void updateOfUnknownKey();

    void deleteRemovesUnsharedFiles_data();
    void deleteRemovesUnsharedFiles();

    void pictureIsStretchedAndStored_data();
    void pictureIsStretchedAndStored();
    void pictureFollowsEditedName();
    void pictureCancelledOrUnloadable_data();
    void pictureCancelledOrUnloadable();

private:
    QTableWidget *table() const { return window->findChild<QTableWidget *>(QStringLiteral("tableWidget")); }
    void press(const char *button);
    void refill();
    int rowOf(const QString &name) const;
    int select(const QString &name);
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    QString source(const QString &fileName, const QByteArray &bytes = "package");

    QScopedPointer<Login> window;
    QScopedPointer<QTemporaryDir> sources;
};

void TestRecords::init()
{
    TestSupport::installTemplateCatalogue();
    sources.reset(new QTemporaryDir);
    QVERIFY(sources->isValid());
    window.reset(new Login);
    refill();
}

void TestRecords::cleanup()
{
    window.reset();
    sources.reset();
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
}

void TestRecords::press(const char *button)
{
    auto *widget = window->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY2(widget, button);
    QTest::mouseClick(widget, Qt::LeftButton);
}

void TestRecords::refill()
{
    QVERIFY(QMetaObject::invokeMethod(window.data(), "RefreshTable"));
}

int TestRecords::rowOf(const QString &name) const
{
    for (int row = 0; row < table()->rowCount(); ++row) {
        if (cell(row, 0) == name)
            return row;
    }
    return -1;
}

int TestRecords::select(const QString &name)
{
    const int row = rowOf(name);
    if (row >= 0)
        table()->selectRow(row);
    return row;
}

QString TestRecords::cell(int row, int column) const
{
    QTableWidgetItem *item = table()->item(row, column);
    return item ? item->text() : QString();
}

void TestRecords::setCell(int row, int column, const QString &text)
{
    table()->item(row, column)->setText(text);
}

QString TestRecords::source(const QString &fileName, const QByteArray &bytes)
{
    const QString path = sources->filePath(fileName);
    if (!writeFile(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestRecords::uniqueKey_data()
{
    QTest::addColumn<QStringList>("faceKeys");
    QTest::addColumn<QStringList>("appKeys");
    QTest::addColumn<QString>("expected");
    const QString k = QStringLiteral("2024-05-06-07-08-09");
    QTest::newRow("free") << QStringList() << QStringList() << k;
    QTest::newRow("taken once") << QStringList{k} << QStringList() << k + "-2";
    QTest::newRow("taken twice") << QStringList{k, k + "-2"} << QStringList() << k + "-3";
    QTest::newRow("gap is reused") << QStringList{k, k + "-3"} << QStringList() << k + "-2";
    QTest::newRow("only a suffixed key taken") << QStringList{k + "-2"} << QStringList() << k;
    QTest::newRow("other kind does not count") << QStringList() << QStringList{k} << k;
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
    QTest::newRow("face.pbw") << "1" << "face.pbw" << "face";
    QTest::newRow("two dots keep the inner one") << "1" << "face.night.pbw" << "face.night";
    QTest::newRow("not a .pbw") << "1" << "face.zip" << "face";
    QTest::newRow("no suffix") << "1" << "face" << "face";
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
    const QString otherTable = kind == "1" ? QStringLiteral("WatchApp") : QStringLiteral("WatchFace");
    const auto others = TestSupport::rows("select * from " + otherTable);
    const int before = TestSupport::rows("select * from " + table).size();
    // A search text does not narrow the refill.
    auto *search = window->findChild<QLineEdit *>();
    search->setText(QStringLiteral("zzz"));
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

    QCOMPARE(filesIn(watchfaces()), QStringList{fileName});
    QCOMPARE(readFile(watchfaces(fileName)), "bytes of " + fileName.toUtf8());

    const auto added = TestSupport::rows("select Name, O1, O2, O3, O4, O5, O6, O7, MyID from " + table
                                         + " where rowid > ?", {before});
    QCOMPARE(added.size(), 1);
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
    setCell(0, 2, QStringLiteral("unsaved"));
    ScriptedDialogs dialogs;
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
    QVERIFY(writeFile(chosen, "second"));
    dialogs.queueFileName(chosen);
    press("AddButton");

    QCOMPARE(dialogs.boxCount(), 2);
    QCOMPARE(dialogs.boxTitle(1), QStringLiteral("Save"));
    QCOMPARE(readFile(watchfaces(QStringLiteral("face.pbw"))), QByteArray("first"));
    const auto keys = TestSupport::rows(QStringLiteral("select MyID from WatchFace where Name = 'face'"));
    QCOMPARE(keys.size(), 2);
    QVERIFY(keys.at(0) != keys.at(1));
    QCOMPARE(table()->rowCount(), 36);
}

void TestRecords::addNeverOverwrites_data()
{
    QTest::addColumn<bool>("chooseTheStoredFile");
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
    QCOMPARE(TestSupport::rows(QStringLiteral("select count(*) from WatchFace where Name = 'face'")),
             (QList<QStringList>{{"1"}}));
}

void TestRecords::addFailsWhenPackageIsMissing()
{
    const auto before = allRecords();
    setCell(0, 2, QStringLiteral("unsaved"));
    ScriptedDialogs dialogs;
    dialogs.queueFileName(sources->filePath(QStringLiteral("gone.pbw")));
    press("AddButton");
    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs.boxText(0).contains(QLatin1String("gone.pbw")), qPrintable(dialogs.boxText(0)));
    QCOMPARE(allRecords(), before);
    QVERIFY(filesIn(watchfaces()).isEmpty());
    QCOMPARE(cell(0, 2), QStringLiteral("Watchface"));
}

void TestRecords::addKeysStayUnique()
{
    // Every key Add could take from the clock in the next seconds is already
    // used, so the new record must get a suffixed one.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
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
    QVERIFY2(key.endsWith(QLatin1String("-2")) && taken.contains(key.chopped(2)), qPrintable(key));
}

// The shared failure paths of the three writing buttons.
void TestRecords::unknownKind_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("kindStatement");
    const QString missing = QStringLiteral("delete from Nastroyki where rowid = 1");
    const QString other = QStringLiteral("update Nastroyki set N1 = '3' where rowid = 1");
    for (const char *button : {"AddButton", "pushButton_2", "DeleteButton"}) {
        QTest::addRow("%s, row 1 missing", button) << QByteArray(button) << missing;
        QTest::addRow("%s, kind 3", button) << QByteArray(button) << other;
    }
}

void TestRecords::unknownKind()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, kindStatement);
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
    QCOMPARE(dialogs.boxText(0), EmptyStatementError);
    QCOMPARE(allRecords(), before);
    QVERIFY(QFile::exists(watchfaces(QStringLiteral("Face34.pbw"))));
    QVERIFY(QFile::exists(images(QStringLiteral("Face34.png"))));
    // The refill ran: a kind that names no table lists nothing.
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
    QVERIFY(QDir().mkdir(TestSupport::databasePath()));

    ScriptedDialogs dialogs;
    dialogs.queueFileName(source(QStringLiteral("face.pbw")));
    TestSupport::LogCapture log;
    press(button.constData());

    QCOMPARE(log.debugLines(), (QStringList{"Faild to  open the database", "Failed to open the database"}));
    QCOMPARE(dialogs.boxCount(), 0);
    QCOMPARE(table()->rowCount(), 34);
    QCOMPARE(cell(row, 2), QStringLiteral("edited"));
    QVERIFY(QFile::exists(watchfaces(QStringLiteral("Face34.pbw"))));
    QVERIFY(QFile::exists(images(QStringLiteral("Face34.png"))));
    // Add's copy comes before the database and stays.
    QCOMPARE(QFile::exists(watchfaces(QStringLiteral("face.pbw"))), button == "AddButton");
}

void TestRecords::noSelectionDoesNothing_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("fileRequests");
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

void TestRecords::updateWritesTheRow()
{
    QVERIFY(writeFile(watchfaces(QStringLiteral("Face34.pbw")), "package"));
    QVERIFY(writeFile(images(QStringLiteral("Face34.png")), "picture"));
    QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchApp (Name, O2, MyID) values ('App', 'keep', '34')")));
    const auto unchangedFace = TestSupport::rows(QStringLiteral("select * from WatchFace where MyID <> '34'"));
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    const QStringList texts = {"Renamed", "", " it's 100% \"quoted\" ", "2.0", "Dev_x", "Cat", "line"};
    const int columns[] = {0, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 7; ++i)
        setCell(row, columns[i], texts.at(i));
    setCell(rowOf(QStringLiteral("Face1")), 2, QStringLiteral("not written"));

    ScriptedDialogs dialogs;
    press("pushButton_2");

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Update"));
    QCOMPARE(dialogs.boxText(0), QStringLiteral("Updated"));
    const auto stored = TestSupport::rows(QStringLiteral(
        "select Name, O1, O2, typeof(O2), O3, O4, O5, O6, O7 from WatchFace where MyID = '34'"));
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

void TestRecords::updateOfUnknownKey()
{
    const auto before = allRecords();
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 8, QStringLiteral("no such key"));
    setCell(row, 0, QStringLiteral("Renamed"));
    ScriptedDialogs dialogs;
    press("pushButton_2");
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Update"));
    QCOMPARE(allRecords(), before);
    QCOMPARE(cell(0, 0), QStringLiteral("Face34"));
}

void TestRecords::deleteRemovesUnsharedFiles_data()
{
    QTest::addColumn<QString>("sharedIn");
    QTest::addColumn<bool>("filesGo");
    QTest::newRow("name used once") << QString() << true;
    QTest::newRow("another watchface has the name") << "WatchFace" << false;
    QTest::newRow("a watch app has the name") << "WatchApp" << false;
}

void TestRecords::deleteRemovesUnsharedFiles()
{
    QFETCH(QString, sharedIn);
    QFETCH(bool, filesGo);
    QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchFace (Name, MyID) values ('face', 'k1')")));
    // A watch app with the same key is never touched.
    QVERIFY(TestSupport::exec(QStringLiteral("insert into WatchApp (Name, MyID) values ('other', 'k1')")));
    if (!sharedIn.isEmpty())
        QVERIFY(TestSupport::exec("insert into " + sharedIn + " (Name, MyID) values ('face', 'k2')"));
    for (const char *file : {"face.pbw", "face.zip", "Face34.pbw"})
        QVERIFY(writeFile(watchfaces(QLatin1String(file)), "package"));
    QVERIFY(writeFile(images(QStringLiteral("face.png")), "picture"));
    refill();
    const auto before = allRecords();
    table()->selectRow(0);
    QCOMPARE(cell(0, 8), QString::fromLatin1(sharedIn == "WatchFace" ? "k2" : "k1"));
    const QString key = cell(0, 8);

    ScriptedDialogs dialogs;
    press("DeleteButton");

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Delete"));
    QCOMPARE(dialogs.boxText(0), QStringLiteral("Deleted"));
    QList<QStringList> expected = before;
    for (int i = 0; i < expected.size(); ++i) {
        if (expected.at(i).first() == "F" && expected.at(i).last() == key)
            expected.removeAt(i--);
    }
    QCOMPARE(allRecords(), expected);
    // face.zip is never addressed by the name; Face34's files are not face's.
    QStringList packages = {"Face34.pbw", "face.zip"};
    if (!filesGo)
        packages << "face.pbw";
    QCOMPARE(filesIn(watchfaces()), sorted(packages));
    QCOMPARE(filesIn(images()), filesGo ? QStringList() : QStringList{"face.png"});
    QCOMPARE(table()->rowCount(), int(sharedIn == "WatchFace") + 34);
    QCOMPARE(rowOf(QStringLiteral("face")) >= 0, sharedIn == "WatchFace");
}

void TestRecords::pictureIsStretchedAndStored_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("size");
    QTest::newRow("small png") << "small.png" << QSize(10, 12);
    QTest::newRow("wide jpeg") << "wide.jpg" << QSize(600, 90);
    QTest::newRow("tall bmp") << "tall.bmp" << QSize(50, 900);
    QTest::newRow("cell size") << "exact.png" << QSize(144, 168);
    QTest::newRow("no suffix") << "picture" << QSize(300, 300);
}

void TestRecords::pictureIsStretchedAndStored()
{
    QFETCH(QString, fileName);
    QFETCH(QSize, size);
    QVERIFY(writeFile(images(QStringLiteral("Face34.png")), "old picture"));
    const auto before = allRecords();
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 2, QStringLiteral("unsaved"));
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    const QString path = sources->filePath(fileName);
    QVERIFY(picture.save(path, fileName == "picture" ? "PNG" : nullptr));

    ScriptedDialogs dialogs;
    dialogs.queueFileName(path);
    press("pushButton_3");

    const Dialogs::FileRequest request = Dialogs::script().fileRequests.value(0);
    QCOMPARE(request.caption, QStringLiteral("Open File"));
    QCOMPARE(request.dir, TestSupport::documents());
    QCOMPARE(request.filter, Filter);
    QImageReader reader(images(QStringLiteral("Face34.png")));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage stored = reader.read();
    QCOMPARE(stored.size(), QSize(144, 168));
    // JPEG is lossy, so the colour is compared loosely.
    const QColor centre = stored.pixelColor(72, 84);
    QVERIFY2(centre.blue() > 240 && centre.red() < 16 && centre.green() < 16, qPrintable(centre.name()));
    const QPixmap shown = table()->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(shown.size(), QSize(144, 168));
    QVERIFY(table()->item(row, 1)->text().isEmpty());
    // Neither the database nor the table's other cells change.
    QCOMPARE(allRecords(), before);
    QCOMPARE(cell(row, 2), QStringLiteral("unsaved"));
    QCOMPARE(dialogs.boxCount(), 0);
    QCOMPARE(filesIn(images()), QStringList{"Face34.png"});
}

void TestRecords::pictureFollowsEditedName()
{
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    setCell(row, 0, QStringLiteral("New name"));
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(sources->filePath(QStringLiteral("green.png"))));
    ScriptedDialogs dialogs;
    dialogs.queueFileName(sources->filePath(QStringLiteral("green.png")));
    press("pushButton_3");
    QCOMPARE(filesIn(images()), QStringList{"New name.png"});
    QCOMPARE(QImage(images(QStringLiteral("New name.png"))).size(), QSize(144, 168));
}

void TestRecords::pictureCancelledOrUnloadable_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("hadPicture");
    QTest::newRow("cancelled, picture stored") << true << true;
    QTest::newRow("cancelled, no picture") << true << false;
    QTest::newRow("unloadable, picture stored") << false << true;
    QTest::newRow("unloadable, no picture") << false << false;
}

void TestRecords::pictureCancelledOrUnloadable()
{
    QFETCH(bool, cancelled);
    QFETCH(bool, hadPicture);
    QImage old(144, 168, QImage::Format_RGB32);
    old.fill(Qt::yellow);
    if (hadPicture)
        QVERIFY(old.save(images(QStringLiteral("Face34.png"))));
    const QByteArray oldBytes = readFile(images(QStringLiteral("Face34.png")));
    refill();
    const int row = select(QStringLiteral("Face34"));
    QVERIFY(row >= 0);
    QTableWidgetItem *oldCell = table()->item(row, 1);
    const QString chosen = source(QStringLiteral("notes.txt"), "no picture in here");

    ScriptedDialogs dialogs;
    if (!cancelled)
        dialogs.queueFileName(chosen);
    TestSupport::LogCapture log;
    press("pushButton_3");

    QCOMPARE(readFile(images(QStringLiteral("Face34.png"))), oldBytes);
    QCOMPARE(filesIn(images()), hadPicture ? QStringList{"Face34.png"} : QStringList());
    if (cancelled) {
        QVERIFY(log.allLines().isEmpty());
        QCOMPARE(table()->item(row, 1), oldCell);
        return;
    }
    QCOMPARE(log.debugLines(), QStringList{"Image  \"" + chosen + "\"  was not opened!"});
    const QImage shown = table()->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>().toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
             QImage(QStringLiteral(":/noimage.png")).convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
