// What keeps the catalogue between runs when things go wrong: a library
// archive that does not come back whole is kept and named in a box, a
// catalogue that cannot be read never replaces the archive, and removing the
// working folder never follows a link.
#include "login.h"
#include "lifecycle_support.h"
#include "safekeeping.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Lifecycle;

namespace {

constexpr int Records = 300;

QString outside()
{
    return TestSupport::home() + QLatin1String("/outside");
}

QString sentinel()
{
    return outside() + QLatin1String("/sentinel.txt");
}

void quit(Login &w)
{
    QCOMPARE(runInEventLoop([&] { trigger(w, "actionQuit_tLoom"); }), 0);
}

} // namespace

class TestSafekeeping : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void damagedArchive_data();
    void damagedArchive();
    void archiveKeptOnceACopyCanBeMade();
    void freeSpace_data();
    void freeSpace();
    void catalogueLostWhileRunning_data();
    void catalogueLostWhileRunning();
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();

private:
    QScopedPointer<TestSupport::ScriptedDialogs> dialogs;
};

void TestSafekeeping::init()
{
    TestSupport::clearDocuments();
    setMemorySettings({});
    dialogs.reset(new TestSupport::ScriptedDialogs);
}

void TestSafekeeping::cleanup()
{
    Safekeeping::setSpaceProbe(nullptr);
    dialogs.reset();
    QDir(outside()).removeRecursively();
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
}

void TestSafekeeping::damagedArchive_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("undelivered");
    QTest::addColumn<bool>("catalogueOpens");
    QTest::newRow("bit flipped in the database's data") << "database bit" << QStringList{"Loomcase.db"} << false;
    QTest::newRow("wrong CRC field of the database") << "database crc" << QStringList{"Loomcase.db"} << false;
    QTest::newRow("bit flipped in a picture's data") << "picture bit" << QStringList{"Images/Pic.png"} << true;
    QTest::newRow("cut short by 30 bytes") << "cut" << QStringList() << false;
    QTest::newRow("not a ZIP archive") << "garbage" << QStringList() << false;
    QTest::newRow("not readable") << "unreadable" << QStringList() << false;
}

void TestSafekeeping::damagedArchive()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, undelivered);
    QFETCH(bool, catalogueOpens);
    QByteArray bytes = catalogueArchive(Records);
    QVERIFY(!bytes.isEmpty());
    if (damage == QLatin1String("database bit"))
        QVERIFY(damageEntry(&bytes, "Loomcase.db", Damage::FlipDataBit));
    else if (damage == QLatin1String("database crc"))
        QVERIFY(damageEntry(&bytes, "Loomcase.db", Damage::WrongCrc));
    else if (damage == QLatin1String("picture bit"))
        QVERIFY(damageEntry(&bytes, "Images/Pic.png", Damage::FlipDataBit));
    else if (damage == QLatin1String("cut"))
        bytes.chop(30);
    else if (damage == QLatin1String("garbage"))
        bytes = QByteArray(5000, 'g');
    QVERIFY(writeFile(archivePath(), bytes));

    const auto start = [&](Login &w) {
        QScopedPointer<UnreadableFile> unreadable;
        if (damage == QLatin1String("unreadable")) {
            unreadable.reset(new UnreadableFile(archivePath()));
            if (!unreadable->holds())
                return false;
        }
        w.show();
        return true;
    };
    QScopedPointer<Login> w(new Login);
    if (!start(*w))
        QSKIP("this process can read a file without read permission");

    QCOMPARE(statusText(*w), catalogueOpens ? QStringLiteral("Connected...") : QStringLiteral("Faild to  open the database"));
    const QStringList kept = keptArchives();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(docs() + QLatin1Char('/') + kept.first()), bytes);
    QCOMPARE(dialogs->boxCount(), 1);
    QCOMPARE(dialogs->boxTitle(0), QStringLiteral("error::"));
    const QString text = dialogs->boxText(0);
    QVERIFY2(text.contains(docs() + QLatin1Char('/') + kept.first()), qPrintable(text));
    for (const QString &name : undelivered)
        QVERIFY2(text.contains(name), qPrintable(text));
    if (undelivered.isEmpty())
        QVERIFY2(text.contains(QLatin1String("could not be read")), qPrintable(text));
    // SQLite makes a missing file on open; the catalogue must not be faked.
    QCOMPARE(QFileInfo::exists(TestSupport::databasePath()), catalogueOpens);

    quit(*w);
    w.reset();
    QVERIFY(filesHolding(bytes).contains(kept.first()));
    if (catalogueOpens) {
        // The catalogue as it came back is packed; the kept copy still has the picture.
        QVERIFY(!QFileInfo::exists(folder()));
        QTemporaryDir unpacked;
        QVERIFY(unzipInto(archivePath(), unpacked.path()));
        QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), catalogueNames(Records));
        QCOMPARE(readAll(unpacked.path() + QLatin1String("/Watchfaces/Pkg.pbw")), fixturePackage());
        return;
    }
    QCOMPARE(readAll(archivePath()), bytes);
    QVERIFY(QFileInfo(folder()).isDir());
    QVERIFY(!QFileInfo::exists(TestSupport::databasePath()));
    // The settings could not be stored either, and that box says so.
    QCOMPARE(dialogs->boxCount(), 2);
    QVERIFY2(dialogs->boxText(1).contains(QLatin1String("unable to open database file")), qPrintable(dialogs->boxText(1)));

    // The next start tries again, tells again, and keeps no second copy.
    w.reset(new Login);
    QVERIFY(start(*w));
    QCOMPARE(dialogs->boxCount(), 3);
    QVERIFY2(dialogs->boxText(2).contains(docs() + QLatin1Char('/') + kept.first()), qPrintable(dialogs->boxText(2)));
    QCOMPARE(keptArchives(), kept);
    w->close();
    w.reset();
    QCOMPARE(readAll(archivePath()), bytes);
}

// While no copy can be made beside it, the archive must not be replaced by
// a packing that lacks what it holds, in this run or in a later one.
void TestSafekeeping::archiveKeptOnceACopyCanBeMade()
{
    QByteArray bytes = catalogueArchive(Records);
    QVERIFY(damageEntry(&bytes, "Images/Pic.png", Damage::FlipDataBit));
    QVERIFY(writeFile(archivePath(), bytes));
    QVERIFY(QDir().mkpath(folder()));
    QScopedPointer<Login> w(new Login);
    {
        UnwritableFolder locked(docs());
        if (!locked.holds())
            QSKIP("this process can write into a folder without write permission");
        w->show();
        QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
        QCOMPARE(dialogs->boxCount(), 1);
        QVERIFY2(dialogs->boxText(0).contains(QLatin1String("Images/Pic.png")), qPrintable(dialogs->boxText(0)));
        QVERIFY2(dialogs->boxText(0).contains(QLatin1String("No copy")), qPrintable(dialogs->boxText(0)));
        w->close();
    }
    w.reset();
    QVERIFY(keptArchives().isEmpty());
    QCOMPARE(readAll(archivePath()), bytes);

    // The next run takes the folder over as the newest catalogue and keeps
    // the archive before its packing replaces it.
    w.reset(new Login);
    w->show();
    QCOMPARE(dialogs->boxCount(), 1);
    quit(*w);
    w.reset();
    QCOMPARE(keptArchives().size(), 1);
    QCOMPARE(filesHolding(bytes), keptArchives());
    QVERIFY(!QFileInfo::exists(folder()));
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), catalogueNames(Records));
}

void TestSafekeeping::freeSpace_data()
{
    QTest::addColumn<qint64>("space");
    QTest::addColumn<bool>("complete");
    QTest::newRow("too little free space") << qint64(2000) << false;
    QTest::newRow("no free space") << qint64(0) << false;
    QTest::newRow("free space unknown") << qint64(-1) << true;
}

void TestSafekeeping::freeSpace()
{
    QFETCH(qint64, space);
    QFETCH(bool, complete);
    const QByteArray bytes = catalogueArchive(Records);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(writeFile(archivePath(), bytes));
    Safekeeping::setSpaceProbe([space](const QString &) { return space; });
    // A negative limit would make the unpacking ask the file system itself,
    // which answers as the probe does.
    QVERIFY(Safekeeping::unpackingSpace(docs()) >= 0);

    QScopedPointer<Login> w(new Login);
    w->show();
    if (!complete) {
        QCOMPARE(statusText(*w), QStringLiteral("Faild to  open the database"));
        QCOMPARE(dialogs->boxCount(), 1);
        QVERIFY2(dialogs->boxText(0).contains(QLatin1String("Loomcase.db")), qPrintable(dialogs->boxText(0)));
        QCOMPARE(keptArchives().size(), 1);
        quit(*w);
        w.reset();
        QCOMPARE(readAll(archivePath()), bytes);
        QVERIFY(!QFileInfo::exists(TestSupport::databasePath()));

        // Space returns: the next start restores everything.
        Safekeeping::setSpaceProbe(nullptr);
        w.reset(new Login);
        w->show();
    }
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    // Unless space was short, when the start and the settings' store told.
    QCOMPARE(dialogs->boxCount(), complete ? 0 : 2);
    QCOMPARE(recordNames(TestSupport::databasePath()), catalogueNames(Records));
    QCOMPARE(readAll(folder() + QLatin1String("/Images/Pic.png")), fixturePicture());
    QCOMPARE(readAll(folder() + QLatin1String("/Watchfaces/Pkg.pbw")), fixturePackage());
    quit(*w);
    w.reset();

    QVERIFY(!QFileInfo::exists(folder()));
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), catalogueNames(Records));
    QCOMPARE(readAll(unpacked.path() + QLatin1String("/Images/Pic.png")), fixturePicture());
}

void TestSafekeeping::catalogueLostWhileRunning_data()
{
    QTest::addColumn<QString>("loss");
    QTest::addColumn<int>("boxes");
    QTest::newRow("database removed") << "removed" << 1;
    QTest::newRow("database overwritten with no SQLite file") << "garbage" << 1;
    QTest::newRow("a record table dropped") << "table" << 0;
}

void TestSafekeeping::catalogueLostWhileRunning()
{
    QFETCH(QString, loss);
    QFETCH(int, boxes);
    const QByteArray bytes = catalogueArchive(Records);
    QVERIFY(writeFile(archivePath(), bytes));
    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    if (loss == QLatin1String("removed"))
        QVERIFY(QFile::remove(TestSupport::databasePath()));
    else if (loss == QLatin1String("garbage"))
        QVERIFY(writeFile(TestSupport::databasePath(), QByteArray(8192, 'x')));
    else
        QVERIFY(TestSupport::exec(QStringLiteral("DROP TABLE WatchApp")));

    quit(*w);
    w.reset();
    QCOMPARE(dialogs->boxCount(), boxes);
    QCOMPARE(readAll(archivePath()), bytes);
    QVERIFY(QFileInfo(folder()).isDir());
    QCOMPARE(QFileInfo::exists(TestSupport::databasePath()), loss != QLatin1String("removed"));
    QVERIFY(keptArchives().isEmpty());
}

void TestSafekeeping::linksAreNeverFollowed_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("working folder is a link, closed") << "working folder";
    QTest::newRow("working folder is a link, File > New") << "new";
    QTest::newRow("discarded folder is a link") << "discarded";
    QTest::newRow("Images is a link") << "images";
}

void TestSafekeeping::linksAreNeverFollowed()
{
    QFETCH(QString, link);
    QVERIFY(QDir().mkpath(outside()));
    QVERIFY(writeFile(sentinel(), "keep me"));
    const bool linkedFolder = link == QLatin1String("working folder") || link == QLatin1String("new");
    if (linkedFolder) {
        // A whole catalogue lives behind the link.
        QVERIFY(QDir().mkpath(outside() + QLatin1String("/Images")));
        QVERIFY(QDir().mkpath(outside() + QLatin1String("/Watchfaces")));
        QVERIFY(QFile::copy(TestSupport::templateDatabase(), outside() + QLatin1String("/Loomcase.db")));
        QVERIFY(QFile::setPermissions(outside() + QLatin1String("/Loomcase.db"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::link(outside(), folder()));
    } else if (link == QLatin1String("discarded")) {
        QVERIFY(QFile::link(outside(), docs() + QLatin1String("/.Loomcase-discarded")));
    } else {
        TestSupport::installTemplateCatalogue();
        QVERIFY(QDir(folder() + QLatin1String("/Images")).removeRecursively());
        QVERIFY(QFile::link(outside(), folder() + QLatin1String("/Images")));
    }

    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    if (link == QLatin1String("discarded"))
        QVERIFY(!QFileInfo(docs() + QLatin1String("/.Loomcase-discarded")).isSymLink());
    if (link == QLatin1String("new")) {
        trigger(*w, "actionNew");
        QVERIFY(!QFileInfo(folder()).isSymLink());
        QCOMPARE(recordNames(TestSupport::databasePath()), recordNames(TestSupport::templateDatabase()));
    }
    w->close();
    w.reset();

    QCOMPARE(readAll(sentinel()), QByteArray("keep me"));
    if (linkedFolder)
        QVERIFY(QFileInfo::exists(outside() + QLatin1String("/Loomcase.db")));
    QVERIFY(!QFileInfo::exists(folder()) && !QFileInfo(folder()).isSymLink());
    QVERIFY(archiveNames(archivePath()).contains(QStringLiteral("Loomcase.db")));
}

QTEST_MAIN(TestSafekeeping)
#include "tst_safekeeping.moc"
