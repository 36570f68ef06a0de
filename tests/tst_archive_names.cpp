// What Add and Image store comes back after the window closes (packing) and
// the next one starts (unpacking), whatever the user's file is called; and a
// name that could not come back is refused before anything is stored.
#include "recordwindow.h"
#include "zipfixture.h"

#include <QImage>
#include <QtTest>

using namespace RecordFiles;
using TestSupport::ScriptedDialogs;

class TestArchiveNames : public RecordWindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedFilesComeBack_data();
    void storedFilesComeBack();
    void uncarriedNamesAreRefused_data();
    void uncarriedNamesAreRefused();

private:
    // A catalogue window brought up from the library archive (or the
    // template when there is none), as a start does.
    void bringUp();
    QString picture();
    void choose(const char *button, const QString &path, ScriptedDialogs &dialogs);
};

void TestArchiveNames::init()
{
    TestSupport::clearDocuments();
    sources.reset(new QTemporaryDir);
    QVERIFY(sources->isValid());
    bringUp();
}

void TestArchiveNames::cleanup()
{
    stop();
}

void TestArchiveNames::bringUp()
{
    // The run before ends before the next begins.
    window.reset();
    window.reset(new Login);
    window->show();
    QVERIFY(QFileInfo(TestSupport::databasePath()).isFile());
    refill();
}

QString TestArchiveNames::picture()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = sources->filePath(QStringLiteral("picture.png"));
    return image.save(path) ? path : QString();
}

void TestArchiveNames::choose(const char *button, const QString &path, ScriptedDialogs &dialogs)
{
    dialogs.queueFileName(path);
    press(button);
}

void TestArchiveNames::storedFilesComeBack_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("leading dot") << QStringLiteral(".hidden face.pbw");
    QTest::newRow("backslash") << QStringLiteral("back\\slash.pbw");
    QTest::newRow("accents and double blanks") << QString::fromUtf8("Café  Crème  d'été.pbw");
    QTest::newRow("URL characters") << QStringLiteral("50% off #1?&=.pbw");
    QTest::newRow("apostrophe") << QStringLiteral("Bob's face.pbw");
    QTest::newRow("CJK") << QString::fromUtf8("時計の顔.pbw");
    QTest::newRow("180 characters") << QString(176, QLatin1Char('n')) + QLatin1String(".pbw");
    QTest::newRow("trailing dot") << QStringLiteral("face.");
    QTest::newRow("dots only") << QStringLiteral("....pbw");
}

void TestArchiveNames::storedFilesComeBack()
{
    QFETCH(QString, fileName);
    const QString name = QFileInfo(fileName).completeBaseName();
    {
        ScriptedDialogs dialogs;
        choose("AddButton", source(fileName, "package " + fileName.toUtf8()), dialogs);
        QCOMPARE(dialogs.boxTitle(0), QStringLiteral("Save"));
        QVERIFY(select(name) >= 0);
        choose("pushButton_3", picture(), dialogs);
        QCOMPARE(dialogs.boxCount(), 1);
    }
    QCOMPARE(readFile(watchfaces(fileName)), "package " + fileName.toUtf8());
    QVERIFY(QFileInfo(images(name + ".png")).isFile());
    const QList<QStringList> records = allRecords();
    QMap<QString, QByteArray> before = ZipFixture::tree(TestSupport::workingFolder());
    // Shutdown writes the install settings into the database before packing
    // it, so its bytes change; its records must not.
    before.remove(QStringLiteral("Loomcase.db"));

    window->close();
    QVERIFY(!QFileInfo::exists(TestSupport::workingFolder()));
    bringUp();

    QMap<QString, QByteArray> after = ZipFixture::tree(TestSupport::workingFolder());
    after.remove(QStringLiteral("Loomcase.db"));
    QCOMPARE(after.keys(), before.keys());
    QCOMPARE(after, before);
    QCOMPARE(allRecords(), records);
}

void TestArchiveNames::uncarriedNamesAreRefused_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("name");   // Add: the chosen file's name; Image: the record's Name
    const QString loneSurrogate = QStringLiteral("face") + QChar(0xd800);
    QTest::newRow("Add, a name UTF-8 cannot hold") << QByteArray("AddButton") << loneSurrogate + ".pbw";
    QTest::newRow("Add, 256 bytes") << QByteArray("AddButton") << QString(252, QLatin1Char('n')) + ".pbw";
    QTest::newRow("Image, a name UTF-8 cannot hold") << QByteArray("pushButton_3") << loneSurrogate;
    QTest::newRow("Image, 252 + 4 bytes") << QByteArray("pushButton_3") << QString(252, QLatin1Char('n'));
    QTest::newRow("Image, 84 CJK + 4 bytes") << QByteArray("pushButton_3") << QString(84, QChar(0x6642));
}

void TestArchiveNames::uncarriedNamesAreRefused()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, name);
    const bool add = button == "AddButton";
    // The dialog can name a file the disk could never hold, so it need not exist.
    const QString chosen = add ? sources->filePath(name) : picture();
    if (!add) {
        const int row = select(QStringLiteral("Face34"));
        QVERIFY(row >= 0);
        setCell(row, 0, name);
    }
    const QList<QStringList> records = allRecords();

    ScriptedDialogs dialogs;
    choose(button.constData(), chosen, dialogs);

    QCOMPARE(dialogs.boxCount(), 1);
    QCOMPARE(dialogs.boxTitle(0), QStringLiteral("error::"));
    QVERIFY2(dialogs.boxText(0).contains(QStringLiteral("cannot be kept in the catalogue")),
             qPrintable(dialogs.boxText(0)));
    QCOMPARE(filesIn(watchfaces()), QStringList());
    QCOMPARE(filesIn(images()), QStringList());
    QCOMPARE(allRecords(), records);
}

QTEST_MAIN(TestArchiveNames)
#include "tst_archive_names.moc"
