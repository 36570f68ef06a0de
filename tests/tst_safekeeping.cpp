// What keeps the catalogue between runs when things go wrong: a library
// archive that does not come back whole is kept and named in a box, a
// catalogue that cannot be read never replaces the archive, and removing the
// working folder never follows a link.
#include "archive.h"
#include "login.h"
#include "lifecycle_support.h"
#include "safekeeping.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopedPointer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Lifecycle;

namespace {

constexpr int Records = 300;
constexpr int Pictures = 300;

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

// A name as the file system spells it, which need not be UTF-8.
QByteArray rawPath(const QByteArray &relative)
{
    return QFile::encodeName(folder()) + '/' + relative;
}

bool writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readRaw(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray("<missing>");
    return file.readAll();
}

struct stat lstatOf(const QByteArray &path)
{
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        info.st_mode = 0;
    return info;
}

// While it lives no file of this process grows beyond `bytes`: a write past
// that fails (EFBIG) as one into a full disk does, and the signal that would
// end the process is ignored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        held = ::getrlimit(RLIMIT_FSIZE, &saved) == 0;
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(bytes);
        held = held && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        std::signal(SIGXFSZ, savedHandler);
        if (held)
            ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool holds() const { return held; }

private:
    rlimit saved{};
    void (*savedHandler)(int) = SIG_DFL;
    bool held = false;
};

// A picture that deflate cannot make smaller.
QByteArray noisePicture(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(19);
    for (char &byte : bytes)
        byte = char(generator.generate());
    return bytes;
}

// Whether the Documents location shares blocks between files (a reflink),
// so that a kept copy needs no room.
bool clonesFiles()
{
    QFile source(docs() + QLatin1String("/clone-source"));
    QFile clone(docs() + QLatin1String("/clone-probe"));
    const bool cloned = source.open(QIODevice::ReadWrite) && source.write(QByteArray(4096, 'c')) == 4096
                        && source.flush() && clone.open(QIODevice::WriteOnly)
                        && ::ioctl(clone.handle(), FICLONE, source.handle()) == 0;
    source.remove();
    clone.remove();
    return cloned;
}

// The pictures Images/P1.png ... of a catalogue packed and unpacked again.
QByteArray numberedPicture(int i)
{
    return "picture " + QByteArray::number(i) + QByteArray(100 + i, char('a' + i % 26));
}

// Every file below the Documents location with a name a temporary file of
// the program has, relative to it.
QStringList leftovers()
{
    QStringList found;
    QDirIterator it(docs(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1String(".tloom-")))
            found << QDir(docs()).relativeFilePath(it.filePath());
    }
    return found;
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
    void newKeepsAnArchiveNoStartCouldKeep_data();
    void newKeepsAnArchiveNoStartCouldKeep();
    void freeSpace_data();
    void freeSpace();
    void catalogueLostWhileRunning_data();
    void catalogueLostWhileRunning();
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();
    void archiveThatIsNoFile();
    void keptArchiveStandsAlone_data();
    void keptArchiveStandsAlone();
    void closeLeavesWhatDoesNotComeBack_data();
    void closeLeavesWhatDoesNotComeBack();
    void linkedDatabase_data();
    void linkedDatabase();
    void closeCutShortInRemoval_data();
    void closeCutShortInRemoval();
    void mountsAreLeftAlone_data();
    void mountsAreLeftAlone();
    void fileChangedAfterPacking_data();
    void fileChangedAfterPacking();
    void readOnlyPictureFolder();
    void killedAtRename_data();
    void killedAtRename();
    void startSyncsWhatItRestored();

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
    // A copy of its own needs the archive's bytes: one that cannot be read
    // stays in place, unreplaced, until it can.
    QTest::addColumn<bool>("keepable");
    QTest::newRow("bit flipped in the database's data") << "database bit" << QStringList{"Loomcase.db"} << false << true;
    QTest::newRow("wrong CRC field of the database") << "database crc" << QStringList{"Loomcase.db"} << false << true;
    QTest::newRow("bit flipped in a picture's data") << "picture bit" << QStringList{"Images/Pic.png"} << true << true;
    QTest::newRow("cut short by 30 bytes") << "cut" << QStringList() << false << true;
    QTest::newRow("not a ZIP archive") << "garbage" << QStringList() << false << true;
    QTest::newRow("not readable") << "unreadable" << QStringList() << false << false;
}

void TestSafekeeping::damagedArchive()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, undelivered);
    QFETCH(bool, catalogueOpens);
    QFETCH(bool, keepable);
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
    QCOMPARE(kept.size(), keepable ? 1 : 0);
    QCOMPARE(dialogs->boxCount(), 1);
    QCOMPARE(dialogs->boxTitle(0), QStringLiteral("error::"));
    const QString text = dialogs->boxText(0);
    if (keepable) {
        QCOMPARE(readAll(docs() + QLatin1Char('/') + kept.first()), bytes);
        QVERIFY2(text.contains(docs() + QLatin1Char('/') + kept.first()), qPrintable(text));
    } else {
        QVERIFY2(text.contains(QLatin1String("No copy")), qPrintable(text));
    }
    for (const QString &name : undelivered)
        QVERIFY2(text.contains(name), qPrintable(text));
    if (undelivered.isEmpty())
        QVERIFY2(text.contains(QLatin1String("could not be read")), qPrintable(text));
    // SQLite makes a missing file on open; the catalogue must not be faked.
    QCOMPARE(QFileInfo::exists(TestSupport::databasePath()), catalogueOpens);

    quit(*w);
    w.reset();
    if (keepable)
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
    if (keepable)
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
    // The damaged picture outweighs everything else in the archive, so its
    // copy outgrows any file the start writes (the run's lock, the database,
    // the package).
    QByteArray bytes = catalogueArchive(Records, noisePicture(256 * 1024));
    QVERIFY(damageEntry(&bytes, "Images/Pic.png", Damage::FlipDataBit));
    QVERIFY(writeFile(archivePath(), bytes));
    QVERIFY(QDir().mkpath(folder()));
    QScopedPointer<Login> w(new Login);
    {
        // The close tries to keep it again; what it would pack in its place
        // (all but the picture) still fits.
        FileSizeLimit limit(bytes.size() / 2);
        QVERIFY(limit.holds());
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

void TestSafekeeping::newKeepsAnArchiveNoStartCouldKeep_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("setAside");
    QTest::newRow("archive of mode 000") << "mode 000" << true;
    QTest::newRow("no room for a copy") << "no room" << true;
    // Not even a rename can be made there.
    QTest::newRow("Documents unwritable") << "unwritable" << false;
}

// The start's box promised that the archive stays until a copy is kept, and
// it holds entries the catalogue lacks: New must not remove it.
void TestSafekeeping::newKeepsAnArchiveNoStartCouldKeep()
{
    QFETCH(QString, why);
    QFETCH(bool, setAside);
    QByteArray bytes;
    if (why == QLatin1String("no room")) {
        // Room for the catalogue's database, not for a picture of 1 MiB nor
        // for a copy of the archive that holds it.
        TestSupport::installTemplateCatalogue();
        QByteArray picture(1 << 20, 0);
        quint32 x = 2463534242u;
        for (char &byte : picture) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            byte = char(x);
        }
        QVERIFY(writeFile(folder() + QLatin1String("/Images/Big.png"), picture));
        QVERIFY(Archive::packFolder(folder(), TestSupport::home() + QLatin1String("/big.lcv")));
        bytes = readAll(TestSupport::home() + QLatin1String("/big.lcv"));
        TestSupport::clearDocuments();
        Safekeeping::setSpaceProbe([](const QString &) { return qint64(256 << 10); });
        if (clonesFiles())
            QSKIP("the file system keeps a copy in shared blocks, which needs no room");
    } else {
        bytes = catalogueArchive(Records);
        QVERIFY(damageEntry(&bytes, "Images/Pic.png", Damage::FlipDataBit));
    }
    QVERIFY(writeFile(archivePath(), bytes));

    QScopedPointer<Login> w(new Login);
    {
        QScopedPointer<WithoutPermissions> unreadable;
        QScopedPointer<UnwritableFolder> locked;
        if (why == QLatin1String("mode 000") || why == QLatin1String("unwritable")) {
            unreadable.reset(new WithoutPermissions(archivePath(), {}));
            if (QFile(archivePath()).open(QIODevice::ReadOnly))
                QSKIP("this process can read a file without read permission");
        }
        w->show();
        QCOMPARE(dialogs->boxCount(), 1);
        QVERIFY2(dialogs->boxText(0).contains(QLatin1String("No copy")), qPrintable(dialogs->boxText(0)));
        QVERIFY(keptArchives().isEmpty());
        // A start needs its lock, so Documents is closed only once the
        // catalogue is up.
        if (why == QLatin1String("unwritable")) {
            locked.reset(new UnwritableFolder(docs()));
            if (!locked->holds())
                QSKIP("this process can write into a folder without write permission");
        }
        trigger(*w, "actionNew");
    }

    if (!setAside) {
        QCOMPARE(dialogs->boxCount(), 2);
        QCOMPARE(dialogs->boxTitle(1), QStringLiteral("error::"));
        QVERIFY2(dialogs->boxText(1).contains(archivePath()), qPrintable(dialogs->boxText(1)));
        QVERIFY2(dialogs->boxText(1).contains(QLatin1String("no new catalogue")), qPrintable(dialogs->boxText(1)));
        // Nothing changed: nothing came back from the unreadable archive, and
        // the archive is in place.
        QCOMPARE(readAll(archivePath()), bytes);
        QVERIFY(keptArchives().isEmpty());
        QVERIFY(!QFileInfo::exists(TestSupport::databasePath()));
        // Nor does the close, with no catalogue to pack, touch it.
        quit(*w);
        w.reset();
        QCOMPARE(readAll(archivePath()), bytes);
        return;
    }
    // New says nothing, as always, and starts the template's catalogue.
    QCOMPARE(dialogs->boxCount(), 1);
    const QStringList kept = keptArchives();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(filesHolding(bytes), kept);
    QCOMPARE(readAll(archivePath()), templateArchiveBytes());
    QCOMPARE(recordNames(TestSupport::databasePath()), recordNames(TestSupport::templateDatabase()));
    QCOMPARE(table(*w)->rowCount(), 34);

    // What was promised is kept, and the template is no archive to keep.
    quit(*w);
    w.reset();
    QCOMPARE(dialogs->boxCount(), 1);
    QCOMPARE(keptArchives(), kept);
    QCOMPARE(filesHolding(bytes), kept);
    QVERIFY(!QFileInfo::exists(folder()));
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), recordNames(TestSupport::templateDatabase()));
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
        // Nor is there room for a copy, unless the blocks can be shared.
        const bool cloned = clonesFiles();
        QCOMPARE(keptArchives().size(), cloned ? 1 : 0);
        QCOMPARE(dialogs->boxText(0).contains(QLatin1String("No copy")), !cloned);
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
    // The archive that lacked room was kept before the packing replaced it.
    QCOMPARE(filesHolding(bytes), complete ? QStringList() : keptArchives());
    QCOMPARE(keptArchives().size(), complete ? 0 : 1);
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
    // The settings write at close meets a database that no longer opens.
    QTest::newRow("a record table became a never-ending view") << "view" << 1;
    QTest::newRow("the settings table became WITHOUT ROWID") << "without rowid" << 1;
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
    else if (loss == QLatin1String("view"))
        QVERIFY(TestSupport::execAll({QStringLiteral("DROP TABLE WatchApp"),
                                      TestSupport::endlessView(QStringLiteral("WatchApp"))}));
    else if (loss == QLatin1String("without rowid"))
        QVERIFY(TestSupport::execAll({QStringLiteral("DROP TABLE Nastroyki"),
                                      QStringLiteral("CREATE TABLE Nastroyki (G1, P1, N1 PRIMARY KEY) WITHOUT ROWID")}));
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
    QVERIFY(archiveNames(archivePath()).contains(QStringLiteral("Loomcase.db")));
    if (linkedFolder)
        QVERIFY(QFileInfo::exists(outside() + QLatin1String("/Loomcase.db")));
    if (link == QLatin1String("working folder")) {
        // The link is the user's own arrangement, which no start brings back:
        // it stays, and the next start takes its catalogue over.
        QVERIFY(QFileInfo(folder()).isSymLink());
        w.reset(new Login);
        w->show();
        QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
        QCOMPARE(dialogs->boxCount(), 0);
        w->close();
    } else if (link == QLatin1String("images")) {
        // Nothing behind the link was packed, so the link stays and the
        // rest of what was packed goes.
        QVERIFY(QFileInfo(folder() + QLatin1String("/Images")).isSymLink());
        QVERIFY(!QFileInfo::exists(TestSupport::databasePath()));
        QVERIFY(!QFileInfo::exists(folder() + QLatin1String("/Watchfaces")));
    } else {
        QVERIFY(!QFileInfo::exists(folder()) && !QFileInfo(folder()).isSymLink());
    }
}

// A FIFO would stall an ordinary open until some writer came, with the run
// lock held; it is an archive that cannot be read, and cannot be kept.
void TestSafekeeping::archiveThatIsNoFile()
{
    const QByteArray archive = QFile::encodeName(archivePath());
    QCOMPARE(::mkfifo(archive.constData(), 0644), 0);
    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Faild to  open the database"));
    QCOMPARE(dialogs->boxCount(), 1);
    QVERIFY2(dialogs->boxText(0).contains(QLatin1String("could not be read")), qPrintable(dialogs->boxText(0)));
    QVERIFY2(dialogs->boxText(0).contains(QLatin1String("No copy")), qPrintable(dialogs->boxText(0)));
    QVERIFY(keptArchives().isEmpty());
    quit(*w);
    w.reset();
    QVERIFY(S_ISFIFO(lstatOf(archive).st_mode));
    QVERIFY(QFileInfo(folder()).isDir());
}

void TestSafekeeping::keptArchiveStandsAlone_data()
{
    QTest::addColumn<bool>("linked");
    // Into a synchronised folder, say; the close writes through the link.
    QTest::newRow("archive reached through a link") << true;
    // As cp does when it puts another archive back into the same file.
    QTest::newRow("archive rewritten in place after the start") << false;
}

void TestSafekeeping::keptArchiveStandsAlone()
{
    QFETCH(bool, linked);
    const QByteArray other = catalogueArchive(2);
    QByteArray bytes = catalogueArchive(Records);
    QVERIFY(damageEntry(&bytes, "Images/Pic.png", Damage::FlipDataBit));
    QVERIFY(QDir().mkpath(outside()));
    const QString target = linked ? outside() + QLatin1String("/synced.lcv") : archivePath();
    QVERIFY(writeFile(target, bytes));
    if (linked)
        QVERIFY(QFile::link(target, archivePath()));

    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(dialogs->boxCount(), 1);
    const QStringList kept = keptArchives();
    QCOMPARE(kept.size(), 1);
    const QByteArray keptPath = QFile::encodeName(docs() + QLatin1Char('/') + kept.first());
    QVERIFY(S_ISREG(lstatOf(keptPath).st_mode));
    QCOMPARE(int(lstatOf(keptPath).st_nlink), 1);
    if (!linked) {
        QFile inPlace(archivePath());
        QVERIFY(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly));
        QCOMPARE(inPlace.write(other), other.size());
        inPlace.close();
    }
    quit(*w);
    w.reset();

    QCOMPARE(readRaw(keptPath), bytes);
    QVERIFY(S_ISREG(lstatOf(keptPath).st_mode));
    QCOMPARE(int(lstatOf(keptPath).st_nlink), 1);
    QCOMPARE(QFileInfo(archivePath()).isSymLink(), linked);
    QVERIFY(readAll(archivePath()) != bytes);
    QVERIFY(archiveNames(archivePath()).contains(QStringLiteral("Loomcase.db")));
}

void TestSafekeeping::closeLeavesWhatDoesNotComeBack_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("carried");
    QTest::newRow("name not in UTF-8 in Images") << QByteArray("Images/\xff\xfe face.png") << "file" << false;
    QTest::newRow("Latin-1 name in Watchfaces") << QByteArray("Watchfaces/caf\xe9.pbw") << "file" << false;
    QTest::newRow("file in a sub-folder of Images") << QByteArray("Images/sub/x.png") << "file" << false;
    QTest::newRow("file two folders below Watchfaces") << QByteArray("Watchfaces/a/b/y.pbw") << "file" << false;
    QTest::newRow("backslash at the top") << QByteArray("notes\\2026.txt") << "file" << false;
    QTest::newRow("hidden file at the top") << QByteArray(".notes") << "file" << false;
    QTest::newRow("folder of its own at the top") << QByteArray("Extra/z.txt") << "file" << false;
    QTest::newRow("FIFO in Images") << QByteArray("Images/pipe.png") << "fifo" << false;
    QTest::newRow("link in Watchfaces") << QByteArray("Watchfaces/linked.pbw") << "link" << false;
    QTest::newRow("file at the top") << QByteArray("notes.txt") << "file" << true;
    QTest::newRow("picture put in by hand") << QByteArray("Images/by hand.png") << "file" << true;
    QTest::newRow("backslash in Images") << QByteArray("Images/a\\b.png") << "file" << true;
    QTest::newRow("UTF-8 name in Watchfaces") << QByteArray("Watchfaces/caf\xc3\xa9.pbw") << "file" << true;
}

// Over two runs, whatever the user put into the working folder is either
// in the archive and back at the next start, or still where it was.
void TestSafekeeping::closeLeavesWhatDoesNotComeBack()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, kind);
    QFETCH(bool, carried);
    QVERIFY(writeFile(archivePath(), catalogueArchive(Records)));
    QVERIFY(QDir().mkpath(outside()));
    QVERIFY(writeFile(sentinel(), "keep me"));
    const QByteArray path = rawPath(name);
    const QByteArray bytes = "placed by hand: " + name;
    const auto inPlace = [&] {
        if (kind == QLatin1String("fifo"))
            return S_ISFIFO(lstatOf(path).st_mode);
        if (kind == QLatin1String("link"))
            return S_ISLNK(lstatOf(path).st_mode) && readAll(sentinel()) == "keep me";
        return readRaw(path) == bytes;
    };

    for (int run = 1; run <= 2; ++run) {
        QScopedPointer<Login> w(new Login);
        w->show();
        QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
        QCOMPARE(dialogs->boxCount(), 0);
        QCOMPARE(recordNames(TestSupport::databasePath()), catalogueNames(Records));
        if (run == 1) {
            const int slash = name.lastIndexOf('/');
            if (slash > 0)
                QVERIFY(QDir().mkpath(QFile::decodeName(rawPath(name.left(slash)))));
            if (kind == QLatin1String("fifo"))
                QCOMPARE(::mkfifo(path.constData(), 0644), 0);
            else if (kind == QLatin1String("link"))
                QCOMPARE(::symlink(QFile::encodeName(sentinel()).constData(), path.constData()), 0);
            else
                QVERIFY(writeRaw(path, bytes));
        } else {
            QVERIFY2(inPlace(), name.constData());
        }
        quit(*w);
        w.reset();
        QCOMPARE(dialogs->boxCount(), 0);

        QTemporaryDir unpacked;
        QVERIFY(unzipInto(archivePath(), unpacked.path()));
        QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), catalogueNames(Records));
        QCOMPARE(readAll(unpacked.path() + QLatin1String("/Images/Pic.png")), fixturePicture());
        QCOMPARE(readRaw(QFile::encodeName(unpacked.path()) + '/' + name) == bytes, carried);
        if (carried) {
            QVERIFY2(!QFileInfo::exists(folder()), qPrintable(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System).join(',')));
        } else {
            QVERIFY2(inPlace(), name.constData());
            QVERIFY(!QFileInfo::exists(TestSupport::databasePath()));
        }
    }
    QCOMPARE(readAll(sentinel()), QByteArray("keep me"));
}

void TestSafekeeping::linkedDatabase_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to the catalogue's database") << false;
    QTest::newRow("link that leads nowhere") << true;
}

// A linked database is packed as the database it leads to, or not at all.
void TestSafekeeping::linkedDatabase()
{
    QFETCH(bool, dangling);
    const QByteArray bytes = catalogueArchive(Records);
    QVERIFY(writeFile(archivePath(), bytes));
    QVERIFY(QDir().mkpath(outside()));
    const QString real = outside() + QLatin1String("/real.db");
    QScopedPointer<Login> w(new Login);
    w->show();
    QVERIFY(QFile::rename(TestSupport::databasePath(), real));
    QVERIFY(QFile::link(dangling ? outside() + QLatin1String("/gone.db") : real, TestSupport::databasePath()));
    if (!dangling) {
        QVERIFY(addRecord(QStringLiteral("Linked")));
        QCOMPARE(recordNames(real), catalogueNames(Records) << QStringLiteral("Linked"));
    }
    quit(*w);
    w.reset();

    QVERIFY(QFileInfo::exists(real));
    if (dangling) {
        QCOMPARE(readAll(archivePath()), bytes);
        QVERIFY(QFileInfo(TestSupport::databasePath()).isSymLink());
        QVERIFY(QFileInfo::exists(folder() + QLatin1String("/Images/Pic.png")));
        return;
    }
    QVERIFY(!QFileInfo::exists(folder()) && !QFileInfo(folder()).isSymLink());
    w.reset(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    QCOMPARE(dialogs->boxCount(), 0);
    QVERIFY(!QFileInfo(TestSupport::databasePath()).isSymLink());
    QVERIFY(QMetaObject::invokeMethod(w.data(), "WatchFaceSelect"));
    QTableWidget *rows = table(*w);
    QStringList listed;
    for (int row = 0; row < rows->rowCount(); ++row)
        listed.prepend(rows->item(row, 0)->text());
    QCOMPARE(listed, catalogueNames(Records) << QStringLiteral("Linked"));
    quit(*w);
}

void TestSafekeeping::closeCutShortInRemoval_data()
{
    QTest::addColumn<int>("unlinks");
    QTest::addColumn<bool>("withNew");
    // The next start and close bring the catalogue back whole, or else the
    // template that File > New made.
    QTest::addColumn<bool>("whole");
    QTest::newRow("before anything is removed") << 0 << false << true;
    QTest::newRow("after the database") << 1 << false << true;
    QTest::newRow("among the pictures") << 20 << false << true;
    QTest::newRow("before the last package") << Pictures + 2 << false << true;
    // New removes the database, the 301 pictures and the package.
    QTest::newRow("File > New, before anything is removed") << 0 << true << true;
    QTest::newRow("File > New, after the first removal") << 1 << true << true;
    QTest::newRow("File > New, after the second removal") << 2 << true << true;
    QTest::newRow("File > New, among the pictures") << 20 << true << true;
    QTest::newRow("File > New, before its last removal") << Pictures + 2 << true << true;
    QTest::newRow("File > New done, cut short after it") << Pictures + 3 << true << false;
}

// A close or File > New ended half-way through its removal, while the name
// an older build moved the folder to is taken: the next start and close keep
// every record and picture, or the template's catalogue that New finished.
void TestSafekeeping::closeCutShortInRemoval()
{
    QFETCH(int, unlinks);
    QFETCH(bool, withNew);
    QFETCH(bool, whole);
    QVERIFY(writeFile(archivePath(), catalogueArchive(Records)));
    QScopedPointer<Login> w(new Login);
    w->show();
    for (int i = 1; i <= Pictures; ++i)
        QVERIFY(writeFile(folder() + QStringLiteral("/Images/P%1.png").arg(i), numberedPicture(i)));
    quit(*w);
    w.reset();
    const QString discarded = docs() + QLatin1String("/.Loomcase-discarded");
    QVERIFY(QDir().mkpath(discarded + QLatin1String("/kept/inner")));
    QVERIFY(writeFile(discarded + QLatin1String("/kept/inner/x.txt"), "x"));
    QVERIFY(QFile::setPermissions(discarded + QLatin1String("/kept"), QFile::ReadOwner | QFile::ExeOwner));

    QProcess child;
    QVERIFY(startCutChild(&child, unlinks, withNew));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 77);
    QVERIFY(QFileInfo(folder()).isDir());
    if (whole)
        QCOMPARE(QFileInfo::exists(TestSupport::databasePath()), unlinks == 0);

    const QStringList names = whole ? catalogueNames(Records) : recordNames(TestSupport::templateDatabase());
    const auto holdsCatalogue = [&](const QString &root) {
        QCOMPARE(recordNames(root + QLatin1String("/Loomcase.db")), names);
        for (int i = 1; i <= Pictures; ++i)
            QCOMPARE(readAll(root + QStringLiteral("/Images/P%1.png").arg(i)),
                     whole ? numberedPicture(i) : QByteArray());
        QCOMPARE(readAll(root + QLatin1String("/Watchfaces/Pkg.pbw")), whole ? fixturePackage() : QByteArray());
    };
    w.reset(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    QCOMPARE(dialogs->boxCount(), 0);
    holdsCatalogue(folder());
    quit(*w);
    w.reset();
    QVERIFY(!QFileInfo::exists(folder()));
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    holdsCatalogue(unpacked.path());
    if (!whole)
        QCOMPARE(archiveNames(archivePath()), (QStringList{"Images/", "Loomcase.db", "Watchfaces/"}));
    QCOMPARE(readAll(discarded + QLatin1String("/kept/inner/x.txt")), QByteArray("x"));
    QFile::setPermissions(discarded + QLatin1String("/kept"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestSafekeeping::mountsAreLeftAlone_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("packed");
    QTest::addColumn<bool>("withNew");
    // What lies behind the mount is still there after the runs.
    QTest::addColumn<bool>("kept");
    QTest::newRow("a folder mounted inside Images") << "Images/sub" << false << false << true;
    QTest::newRow("Images itself mounted") << "Images" << false << false << true;
    QTest::newRow("a file mounted over a picture") << "Images/over.png" << false << false << true;
    QTest::newRow("the working folder a mount point") << "" << true << false << true;
    QTest::newRow("File > New, a folder mounted inside Images") << "Images/sub" << false << true << true;
    QTest::newRow("File > New, Images itself mounted") << "Images" << false << true << true;
    QTest::newRow("File > New, a file mounted over a picture") << "Images/over.png" << false << true << true;
    // Everything in it is the working folder's, which New removes; the
    // mount point itself stays.
    QTest::newRow("File > New, the working folder a mount point") << "" << true << true << false;
}

// A bind mount of the same file system keeps the device number; what lies
// on another mount than the working folder is neither packed nor removed.
void TestSafekeeping::mountsAreLeftAlone()
{
    QFETCH(QString, at);
    QFETCH(bool, packed);
    QFETCH(bool, withNew);
    QFETCH(bool, kept);
    QVERIFY(writeFile(archivePath(), catalogueArchive(Records)));
    const QString source = outside() + QLatin1String("/mounted");
    const QString target = at.isEmpty() ? folder() : folder() + QLatin1Char('/') + at;
    const bool file = at.endsWith(QLatin1String(".png"));
    // In a working folder that is a mount point, the sentinel lies where
    // nothing is carried.
    const QString sentinel = file ? source : source + (at.isEmpty() ? QLatin1String("/Extra/sentinel.txt") : QLatin1String("/sentinel.txt"));
    QVERIFY(QDir().mkpath(QFileInfo(sentinel).path()));
    QVERIFY(writeFile(sentinel, "keep me"));
    if (at.isEmpty()) {
        QVERIFY(QDir().mkpath(target));
    } else {
        TestSupport::installTemplateCatalogue();
        if (file)
            QVERIFY(writeFile(target, ""));
        else
            QVERIFY(QDir().mkpath(target));
    }
    if (!bindMount(source, target))
        QSKIP("cannot bind-mount (needs root)");
    const auto stays = [&] { return readAll(sentinel) == "keep me"; };

    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    if (withNew) {
        trigger(*w, "actionNew");
        QCOMPARE(stays(), kept);
        QCOMPARE(recordNames(TestSupport::databasePath()), recordNames(TestSupport::templateDatabase()));
        QVERIFY(!QFileInfo::exists(marker()));
    }
    quit(*w);
    w.reset();
    QCOMPARE(stays(), kept);
    const QStringList names = archiveNames(archivePath());
    QVERIFY(names.contains(QStringLiteral("Loomcase.db")));
    for (const QString &name : names)
        QVERIFY2(packed || !name.startsWith(at), qPrintable(name));
    QVERIFY(!QFileInfo::exists(TestSupport::databasePath()));

    // What the next start brings back is what the close removed.
    w.reset(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    QCOMPARE(dialogs->boxCount(), 0);
    QCOMPARE(stays(), kept);
    quit(*w);
    w.reset();
    QCOMPARE(stays(), kept);
    unmount(target);
    QCOMPARE(stays(), kept);
}

void TestSafekeeping::fileChangedAfterPacking_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("how");
    QTest::newRow("picture rewritten in place, same size") << "Images/Pic.png" << "in place";
    QTest::newRow("picture rewritten with its times put back") << "Images/Pic.png" << "times put back";
    QTest::newRow("picture replaced under its name") << "Images/Pic.png" << "replaced";
    QTest::newRow("database rewritten in place") << "Loomcase.db" << "in place";
}

// A file changed after the packing read it, while the archive waited for its
// rename, holds what the archive lacks: the close removes nothing, and the
// next start and close carry the change.
void TestSafekeeping::fileChangedAfterPacking()
{
    QFETCH(QString, file);
    QFETCH(QString, how);
    const bool database = file == QLatin1String("Loomcase.db");
    const QByteArray archive = catalogueArchive(Records);
    QVERIFY(writeFile(archivePath(), archive));
    const QString with = TestSupport::home() + QLatin1String("/changed");
    QStringList names = catalogueNames(Records);
    QByteArray changed(fixturePicture().size(), 'r');
    if (database) {
        // The catalogue's database with one record more.
        QVERIFY(unzipInto(archivePath(), folder()));
        QVERIFY(addRecord(QStringLiteral("Later")));
        names << QStringLiteral("Later");
        changed = readAll(TestSupport::databasePath());
        QVERIFY(QDir(folder()).removeRecursively());
    }
    QVERIFY(writeFile(with, changed));

    QProcess child;
    QVERIFY(startRewritingChild(&child, folder() + QLatin1Char('/') + file, with, how));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The close did write its archive, from what it read before the change.
    QVERIFY(readAll(archivePath()) != archive);
    QTemporaryDir packed;
    QVERIFY(unzipInto(archivePath(), packed.path()));
    QVERIFY(readAll(packed.path() + QLatin1Char('/') + file) != changed);
    QCOMPARE(recordNames(packed.path() + QLatin1String("/Loomcase.db")), catalogueNames(Records));
    // And removed nothing.
    QCOMPARE(readAll(folder() + QLatin1Char('/') + file), changed);
    QVERIFY(QFileInfo::exists(TestSupport::databasePath()));
    QCOMPARE(readAll(folder() + QLatin1String("/Watchfaces/Pkg.pbw")), fixturePackage());
    if (database)
        QCOMPARE(readAll(folder() + QLatin1String("/Images/Pic.png")), fixturePicture());

    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    QCOMPARE(dialogs->boxCount(), 0);
    QCOMPARE(recordNames(TestSupport::databasePath()), names);
    QCOMPARE(readAll(folder() + QLatin1Char('/') + file), changed);
    quit(*w);
    w.reset();
    QCOMPARE(dialogs->boxCount(), 0);
    QVERIFY(!QFileInfo::exists(folder()));
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), names);
    if (!database)
        QCOMPARE(readAll(unpacked.path() + QLatin1Char('/') + file), changed);
    QCOMPARE(readAll(unpacked.path() + QLatin1String("/Watchfaces/Pkg.pbw")), fixturePackage());
}

// A picture folder the user made read-only keeps its pictures at every close,
// and every start finds them there with the archive's bytes: they count as
// restored, so no start shows a box or keeps a copy of the archive, however
// often the records change.
void TestSafekeeping::readOnlyPictureFolder()
{
    QVERIFY(writeFile(archivePath(), catalogueArchive(Records)));
    const QString images = folder() + QLatin1String("/Images");
    QVERIFY(QDir().mkpath(images));
    QVERIFY(writeFile(images + QLatin1String("/Pic.png"), fixturePicture()));
    UnwritableFolder locked(images);
    if (!locked.holds())
        QSKIP("this process can write into a folder without write permission");
    QStringList names = catalogueNames(Records);
    for (int run = 1; run <= 2; ++run) {
        QScopedPointer<Login> w(new Login);
        w->show();
        QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
        QCOMPARE(dialogs->boxCount(), 0);
        QCOMPARE(recordNames(TestSupport::databasePath()), names);
        names << QStringLiteral("Run%1").arg(run);
        QVERIFY(addRecord(names.last()));
        quit(*w);
        w.reset();
        QCOMPARE(dialogs->boxCount(), 0);
        QVERIFY(keptArchives().isEmpty());
        QCOMPARE(QDir(docs()).entryList({QStringLiteral("*.lcv")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Loomcase.lcv")});
        QCOMPARE(readAll(images + QLatin1String("/Pic.png")), fixturePicture());
        QCOMPARE(QDir(images).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Pic.png")});
        QTemporaryDir unpacked;
        QVERIFY(unzipInto(archivePath(), unpacked.path()));
        QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), names);
        QCOMPARE(readAll(unpacked.path() + QLatin1String("/Images/Pic.png")), fixturePicture());
        QCOMPARE(readAll(unpacked.path() + QLatin1String("/Watchfaces/Pkg.pbw")), fixturePackage());
    }
}

void TestSafekeeping::killedAtRename_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("leftIn");
    QTest::newRow("the close's rename of the archive") << "/Loomcase.lcv" << "";
    QTest::newRow("the rename of a picture replaced while unpacking") << "/Loomcase/Images/Pic.png" << "Loomcase/";
    QTest::newRow("the rename of the kept copy") << "-Loomcase-unrestored.lcv" << "";
    // The temporary lies beside the link, where the sweep looks.
    QTest::newRow("the close's rename of a linked archive") << "/synced.lcv" << "";
}

// A run killed just before a file written under a temporary name takes its
// own: the temporary stays, under a dot name in the Documents location or in
// the working folder itself, never in Images. The next start removes it, and
// no close packs it.
void TestSafekeeping::killedAtRename()
{
    QFETCH(QString, at);
    QFETCH(QString, leftIn);
    QByteArray bytes = catalogueArchive(Records);
    const bool damaged = at.startsWith(QLatin1Char('-'));
    if (damaged)
        QVERIFY(damageEntry(&bytes, "Images/Pic.png", Damage::FlipDataBit));
    QVERIFY(writeFile(archivePath(), bytes));
    const bool linked = at == QLatin1String("/synced.lcv");
    if (linked) {
        QVERIFY(QDir().mkpath(outside()));
        QVERIFY(QFile::rename(archivePath(), outside() + at));
        QVERIFY(QFile::link(outside() + at, archivePath()));
    }
    const QByteArray older = "an older picture";
    if (at.contains(QLatin1String("Images"))) {
        // A folder left without its database: the start unpacks over it.
        QVERIFY(QDir().mkpath(folder() + QLatin1String("/Images")));
        QVERIFY(writeFile(folder() + QLatin1String("/Images/Pic.png"), older));
    }

    QProcess child;
    QVERIFY(startRenameCutChild(&child, at));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 77);
    const QStringList left = leftovers();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first(), leftIn + left.first().section(QLatin1Char('/'), -1));
    QCOMPARE(readAll(archivePath()), bytes);

    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    QCOMPARE(dialogs->boxCount(), 0);
    QCOMPARE(leftovers(), QStringList());
    QCOMPARE(recordNames(TestSupport::databasePath()), catalogueNames(Records));
    if (!damaged)
        QCOMPARE(readAll(folder() + QLatin1String("/Images/Pic.png")), fixturePicture());
    quit(*w);
    w.reset();
    QCOMPARE(leftovers(), QStringList());
    QVERIFY(!QFileInfo::exists(folder()));
    const QStringList names = archiveNames(archivePath());
    QVERIFY(names.contains(QStringLiteral("Loomcase.db")));
    for (const QString &name : names)
        QVERIFY2(!name.contains(QLatin1String(".tloom-")), qPrintable(name));
    QCOMPARE(keptArchives().size(), damaged ? 1 : 0);
    if (damaged)
        QCOMPARE(filesHolding(bytes), keptArchives());
    if (linked) {
        QVERIFY(QFileInfo(archivePath()).isSymLink());
        QCOMPARE(QDir(outside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("synced.lcv")});
    }
}

// A power cut soon after a start must not find the marker gone while the
// restored files are still empty: they, and their names, reach the disk
// first, through one syncfs of the folder's file system or a sync of each.
void TestSafekeeping::startSyncsWhatItRestored()
{
    QVERIFY(writeFile(archivePath(), catalogueArchive(3)));
    const QString log = TestSupport::home() + QLatin1String("/syncs.log");
    QProcess child;
    QVERIFY(startRecordingChild(&child, log));
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int markerGone = lines.indexOf(QLatin1String("unlink ") + marker());
    QVERIFY2(markerGone > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    const QStringList before = lines.mid(0, markerGone);
    bool synced = before.contains(QLatin1String("syncfs ") + folder());
    if (!synced) {
        synced = true;
        for (const char *name : {"/Loomcase.db", "/Images/Pic.png", "/Watchfaces/Pkg.pbw", "", "/Images", "/Watchfaces"})
            synced = synced && before.contains(QLatin1String("fsync ") + folder() + QLatin1String(name));
    }
    QVERIFY2(synced, qPrintable(before.join(QLatin1Char('\n'))));
    // The marker's own name was made durable first, by a sync of the folder
    // it lies in, before anything restored was.
    const int markerSynced = before.indexOf(QLatin1String("fsync ") + folder());
    int restoredSynced = 0;
    while (restoredSynced < before.size()
           && !before.at(restoredSynced).startsWith(QLatin1String("syncfs ") + folder())
           && !before.at(restoredSynced).startsWith(QLatin1String("fsync ") + folder() + QLatin1Char('/')))
        ++restoredSynced;
    QVERIFY2(markerSynced >= 0 && markerSynced < restoredSynced, qPrintable(before.join(QLatin1Char('\n'))));
    // The close still packed and removed it all.
    QVERIFY(!QFileInfo::exists(folder()));
}

QTEST_MAIN(TestSafekeeping)
#include "tst_safekeeping.moc"
