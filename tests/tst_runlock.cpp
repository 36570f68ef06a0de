// One run at a time per Documents location: a second start while the
// catalogue is up says so and ends by itself without touching anything, and a
// lock that has lost its owner does not keep the user out. A start that can
// neither write a lock nor judge the one there ends the same way, saying why.
#include "login.h"
#include "lifecycle_support.h"
#include "runlock.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QScopedPointer>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Lifecycle;

namespace {

QString lockPath()
{
    return RunLock::lockPath(docs());
}

QString nativeLockPath()
{
    return QDir::toNativeSeparators(lockPath());
}

// Every entry below the Documents location with its time, and a file's
// bytes or where a link leads.
QMap<QString, QString> documentsState()
{
    QMap<QString, QString> state;
    QDirIterator it(docs(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = info.lastModified().toString(Qt::ISODateWithMs) + QLatin1Char(' ');
        if (info.isSymLink())
            entry += QLatin1String("-> ") + info.symLinkTarget();
        else if (info.isFile())
            entry += QString::fromLatin1(readAll(path).toBase64());
        else if (!info.isDir())
            entry += QLatin1String("special");   // reading a FIFO would wait for a writer
        state.insert(path, entry);
    }
    return state;
}

bool setAge(const QString &path, int seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

// A lock's contents as QLockFile writes them.
QByteArray lockRecord(qint64 pid, const QByteArray &host, const QByteArray &machineId)
{
    return QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' + host + '\n'
           + machineId + '\n' + QSysInfo::bootUniqueId() + '\n';
}

// Above any pid_max, so no process of this computer has it.
constexpr qint64 DeadPid = 2147483646;

// What a start finds at the lock's place. A lock naming this test's own
// process was not made by it: the process number is alive and runs a
// program of the recorded name, as when a number is reused.
enum class Leftover {
    Empty,
    NoOwnerRecorded,
    OwnPidAndName,
    OwnerGone,
    OtherComputer,
    OtherMachineId,
    OtherHostName,
    Folder,
    DanglingLink,
    LinkToOldLock,
    Fifo,
};

bool makeLeftover(Leftover leftover, int ageSecs)
{
    const QString path = lockPath();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QByteArray otherId = "0123456789abcdef0123456789abcdef";
    QByteArray contents;
    switch (leftover) {
    case Leftover::Empty:
        break;
    case Leftover::NoOwnerRecorded:
        contents = "0\n\n\n";
        break;
    case Leftover::OwnPidAndName:
        contents = lockRecord(ownPid, host, QSysInfo::machineUniqueId());
        break;
    case Leftover::OwnerGone:
        contents = lockRecord(DeadPid, host, QSysInfo::machineUniqueId());
        break;
    case Leftover::OtherComputer:
        contents = lockRecord(DeadPid, "elsewhere", otherId);
        break;
    case Leftover::OtherMachineId:
        contents = lockRecord(DeadPid, host, otherId);
        break;
    case Leftover::OtherHostName:
        contents = lockRecord(ownPid, "elsewhere", QSysInfo::machineUniqueId());
        break;
    case Leftover::Folder:
        return QDir().mkpath(path) && writeFile(path + QLatin1String("/kept"), "the user's");
    case Leftover::DanglingLink:
        return QFile::link(docs() + QLatin1String("/Gone/lock"), path);
    case Leftover::LinkToOldLock: {
        const QString target = docs() + QLatin1String("/old.lock");
        return writeFile(target, QByteArray()) && setAge(target, ageSecs) && QFile::link(target, path);
    }
    case Leftover::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    return writeFile(path, contents) && setAge(path, ageSecs);
}

// Holds a flock on a file as a run's QLockFile does, while it lives.
class FlockHolder
{
public:
    explicit FlockHolder(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~FlockHolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FlockHolder(const FlockHolder &) = delete;
    FlockHolder &operator=(const FlockHolder &) = delete;
    bool held = false;

private:
    int fd;
};

bool flockHeld(const QString &path)
{
    return !FlockHolder(path).held;
}

struct Box
{
    QString title;
    QString text;
    int format = -1;
};

// Starts the second run, as root or as a user's run would be when
// `withoutOverride`, waits for it to end by itself and reads the boxes it
// showed.
void runSecond(QList<Box> *boxes, bool withoutOverride = false)
{
    QScopedPointer<QProcess> second(withoutOverride ? new ChildWithoutOverride : new QProcess);
    QVERIFY(startChild(second.data(), {QStringLiteral("--second")}));
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    const QList<QByteArray> lines = second->readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QJsonArray box = QJsonDocument::fromJson(line).array();
        QVERIFY2(box.size() == 3, line.constData());
        boxes->append({box.at(0).toString(), box.at(1).toString(), box.at(2).toInt()});
    }
}

void checkRefusalBox(const QList<Box> &boxes, const QString &start, const QStringList &fragments)
{
    QCOMPARE(boxes.size(), 1);
    const Box &box = boxes.first();
    QCOMPARE(box.title, QStringLiteral("tLoom"));
    QCOMPARE(box.format, int(Qt::PlainText));
    QVERIFY2(box.text.startsWith(start), qPrintable(box.text));
    for (const QString &fragment : fragments)
        QVERIFY2(box.text.contains(fragment), qPrintable(fragment + QLatin1String(" not in: ") + box.text));
}

QString runningHere(qint64 pid)
{
    return QStringLiteral("tLoom is already running (process %1 on %2).").arg(pid).arg(QSysInfo::machineHostName());
}

QString wayOut()
{
    return QStringLiteral("If that run is gone, remove its lock file\n%1\nand start tLoom again.").arg(nativeLockPath());
}

// What the second run may not do, as a user's run could not: read the lock,
// or write into the Documents location. Root's override is taken from it.
enum class Access { Open, LockUnreadable, DocumentsUnwritable };

// Takes the permissions that `access` names while it lives; false (with the
// reason in *why) when this process cannot take them from its second run.
bool restrictAccess(Access access, QScopedPointer<WithoutPermissions> *without, QString *why)
{
    if (access == Access::Open)
        return true;
    if (!ChildWithoutOverride::possible()) {
        *why = QStringLiteral("cannot take root's permission override from the second run (no CAP_SETPCAP)");
        return false;
    }
    if (access == Access::LockUnreadable) {
        without->reset(new WithoutPermissions(lockPath(), QFileDevice::Permissions()));
        QFile probe(lockPath());
        *why = QStringLiteral("this process can read a file of mode 000");
        return !probe.open(QIODevice::ReadOnly);
    }
    UnwritableFolder *unwritable = new UnwritableFolder(docs());
    without->reset(unwritable);
    *why = QStringLiteral("this process can write into a folder without write permission");
    return unwritable->holds();
}

// Writes into `path` until the file system holding it is full; true when it
// ended for want of space.
bool fillUp(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(64 * 1024, 'x');
    ssize_t written;
    do {
        written = ::write(fd, chunk.constData(), size_t(chunk.size()));
    } while (written > 0);
    const bool full = written < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// Unmounts what a test mounted when it ends, however it ends.
struct Mounted
{
    QString target;
    ~Mounted()
    {
        if (!target.isEmpty())
            unmount(target);
    }
};

// Quits the run that holds the lock, over catalogueArchive(20) with the
// record `added`, and checks that it packed its catalogue and let the lock go.
void quitPacksCatalogue(QScopedPointer<Login> *run, const QString &added)
{
    QCOMPARE(runInEventLoop([&] { trigger(**run, "actionQuit_tLoom"); }), 0);
    run->reset();
    QVERIFY(!QFileInfo::exists(folder()));
    QVERIFY(!QFileInfo::exists(lockPath()));
    QTemporaryDir unpacked;
    QVERIFY(unzipInto(archivePath(), unpacked.path()));
    QCOMPARE(recordNames(unpacked.path() + QLatin1String("/Loomcase.db")), catalogueNames(20) << added);
}

} // namespace

Q_DECLARE_METATYPE(Leftover)
Q_DECLARE_METATYPE(Access)

class TestRunLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondRunEndsByItself_data();
    void secondRunEndsByItself();
    void leftoverRefused_data();
    void leftoverRefused();
    void leftoverTakenOver_data();
    void leftoverTakenOver();
    void lockNotWritten_data();
    void lockNotWritten();

private:
    QScopedPointer<TestSupport::ScriptedDialogs> dialogs;
};

void TestRunLock::init()
{
    TestSupport::clearDocuments();
    setMemorySettings({});
    dialogs.reset(new TestSupport::ScriptedDialogs);
}

void TestRunLock::cleanup()
{
    dialogs.reset();
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
    // A folder is left alone by the program, and a FIFO would stop the
    // emptying that init does.
    QDir(lockPath()).removeRecursively();
    QFile::remove(lockPath());
}

void TestRunLock::secondRunEndsByItself_data()
{
    QTest::addColumn<bool>("oldLock");
    QTest::newRow("first run just started") << false;
    // QLockFile's default would take the lock from a run this old, and so
    // would a takeover that went by age alone.
    QTest::newRow("first run up for an hour") << true;
}

void TestRunLock::secondRunEndsByItself()
{
    QFETCH(bool, oldLock);
    QVERIFY(writeFile(archivePath(), catalogueArchive(20)));
    QScopedPointer<Login> first(new Login);
    first->show();
    QCOMPARE(statusText(*first), QStringLiteral("Connected..."));
    QVERIFY(addRecord(QStringLiteral("First")));
    QVERIFY(QFileInfo::exists(lockPath()));
    if (oldLock) {
        QVERIFY(setAge(lockPath(), 3600));
        QVERIFY(QFileInfo(lockPath()).lastModified() < QDateTime::currentDateTime().addSecs(-3000));
    }
    const QMap<QString, QString> before = documentsState();

    QList<Box> boxes;
    runSecond(&boxes);
    if (QTest::currentTestFailed())
        return;
    checkRefusalBox(boxes, runningHere(QCoreApplication::applicationPid()), {wayOut()});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(documentsState(), before);

    // The first run goes on and packs its catalogue at its close.
    quitPacksCatalogue(&first, QStringLiteral("First"));
    QCOMPARE(dialogs->boxCount(), 0);
}

void TestRunLock::leftoverRefused_data()
{
    QTest::addColumn<Leftover>("leftover");
    QTest::addColumn<int>("ageSecs");
    QTest::addColumn<bool>("held");
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("fragments");

    const QString mayRun = QStringLiteral("tLoom may already be running: ");
    const QString cannot = QStringLiteral("tLoom cannot start: where its lock file belongs there is ");
    const QString moveAway = QStringLiteral("Move or remove what stands at\n%1\n").arg(nativeLockPath());
    const QString otherComputer = QStringLiteral("tLoom is already running on another computer, %1 (process %2)");

    // Its run may be between making the file and writing it.
    QTest::newRow("empty, just made") << Leftover::Empty << 0 << false << Access::Open << mayRun
                                      << QStringList{QStringLiteral("made moments ago"), wayOut()};
    QTest::newRow("empty, old, held by a process")
        << Leftover::Empty << 3600 << true << Access::Open << mayRun << QStringList{QStringLiteral("a process holds"), wayOut()};
    QTest::newRow("live process of the recorded name, just made")
        << Leftover::OwnPidAndName << 0 << false << Access::Open << runningHere(QCoreApplication::applicationPid())
        << QStringList{wayOut()};
    QTest::newRow("live process of the recorded name, old, held")
        << Leftover::OwnPidAndName << 3600 << true << Access::Open << runningHere(QCoreApplication::applicationPid())
        << QStringList{wayOut()};
    // Its processes cannot be seen from here, nor its flock on every shared
    // file system.
    QTest::newRow("another computer, old")
        << Leftover::OtherComputer << 3600 << false << Access::Open << otherComputer.arg(QStringLiteral("elsewhere")).arg(DeadPid)
        << QStringList{wayOut()};
    QTest::newRow("another machine id under this host name, old")
        << Leftover::OtherMachineId << 3600 << false << Access::Open
        << otherComputer.arg(QSysInfo::machineHostName()).arg(DeadPid) << QStringList{wayOut()};
    // Qt would go by the machine id alone, but ids are known to repeat on
    // cloned systems: a lock from a computer of another name is not taken.
    QTest::newRow("another host name with this machine id, old")
        << Leftover::OtherHostName << 3600 << false << Access::Open
        << otherComputer.arg(QStringLiteral("elsewhere")).arg(QCoreApplication::applicationPid())
        << QStringList{wayOut()};
    QTest::newRow("a folder") << Leftover::Folder << 0 << false << Access::Open << cannot
                              << QStringList{QStringLiteral("there is a folder,"), moveAway};
    QTest::newRow("a dangling link")
        << Leftover::DanglingLink << 0 << false << Access::Open << cannot
        << QStringList{QStringLiteral("a symbolic link to %1, which does not exist")
                           .arg(QDir::toNativeSeparators(docs() + QLatin1String("/Gone/lock"))),
                       moveAway};
    // The link is not followed to a lock that would be taken over.
    QTest::newRow("a link to an old lock without holder")
        << Leftover::LinkToOldLock << 3600 << false << Access::Open << cannot
        << QStringList{QStringLiteral("a symbolic link to %1, which tLoom")
                           .arg(QDir::toNativeSeparators(docs() + QLatin1String("/old.lock"))),
                       moveAway};
    // Opened for reading, it would wait for a writer for good.
    QTest::newRow("a FIFO") << Leftover::Fifo << 0 << false << Access::Open << cannot
                            << QStringList{QStringLiteral("a special file"), moveAway};

    // Whose it is cannot be told, so it is not taken, nor is it said to be
    // held (mode 000, as a run of another user can leave it).
    const QString unreadable = QStringLiteral("tLoom cannot start: its lock file\n%1\ncannot be read: %2.")
                                   .arg(nativeLockPath(), qt_error_string(EACCES));
    const QString removeIt = QStringLiteral("If no tLoom is running, remove that file and start tLoom again.");
    QTest::newRow("unreadable, its process gone, old")
        << Leftover::OwnerGone << 3600 << false << Access::LockUnreadable << unreadable << QStringList{removeIt};
    QTest::newRow("unreadable, empty, just made")
        << Leftover::Empty << 0 << false << Access::LockUnreadable << unreadable << QStringList{removeIt};
    // No run holds it, yet the folder does not let it go: neither Qt's
    // takeover nor this one can remove it.
    const QString unremovable =
        QStringLiteral("tLoom cannot start: no run holds its lock file\n%1\nany more, but tLoom cannot remove it: %2.")
            .arg(nativeLockPath(), qt_error_string(EACCES));
    const QString removeThat = QStringLiteral("Remove that file and start tLoom again.");
    QTest::newRow("old, without holder, in a Documents that cannot be written")
        << Leftover::Empty << 3600 << false << Access::DocumentsUnwritable << unremovable << QStringList{removeThat};
    QTest::newRow("its process gone, just made, in a Documents that cannot be written")
        << Leftover::OwnerGone << 0 << false << Access::DocumentsUnwritable << unremovable << QStringList{removeThat};
    // A process of another process namespace can hold it: the one it names
    // is not running here.
    QTest::newRow("its process gone, old, held by a process")
        << Leftover::OwnerGone << 3600 << true << Access::Open
        << mayRun + QStringLiteral("a process holds its lock file, though not process %1,").arg(DeadPid)
        << QStringList{wayOut()};
}

void TestRunLock::leftoverRefused()
{
    QFETCH(Leftover, leftover);
    QFETCH(int, ageSecs);
    QFETCH(bool, held);
    QFETCH(Access, access);
    QFETCH(QString, start);
    QFETCH(QStringList, fragments);
    QVERIFY(writeFile(archivePath(), catalogueArchive(2)));
    QVERIFY(makeLeftover(leftover, ageSecs));
    QScopedPointer<FlockHolder> holder;
    if (held) {
        holder.reset(new FlockHolder(lockPath()));
        QVERIFY(holder->held);
    }
    QScopedPointer<WithoutPermissions> without;
    QString why;
    if (!restrictAccess(access, &without, &why))
        QSKIP(qPrintable(why));
    const QMap<QString, QString> before = documentsState();

    QList<Box> boxes;
    runSecond(&boxes, access != Access::Open);
    if (QTest::currentTestFailed())
        return;
    checkRefusalBox(boxes, start, fragments);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(documentsState(), before);
}

void TestRunLock::leftoverTakenOver_data()
{
    QTest::addColumn<Leftover>("leftover");
    QTest::addColumn<int>("ageSecs");

    // A power cut can leave the file made but never written.
    QTest::newRow("empty, older than a minute") << Leftover::Empty << 90;
    QTest::newRow("no owner recorded, old") << Leftover::NoOwnerRecorded << 3600;
    // A clock set back must not keep it young.
    QTest::newRow("empty, dated two hours ahead") << Leftover::Empty << -7200;
    // Qt itself takes it, however young.
    QTest::newRow("its process gone, just made") << Leftover::OwnerGone << 0;
    // The recorded number now belongs to a live program of the same name
    // that holds no flock on it: the run that made it is gone.
    QTest::newRow("live process of the recorded name, old, not held") << Leftover::OwnPidAndName << 3600;
}

void TestRunLock::leftoverTakenOver()
{
    QFETCH(Leftover, leftover);
    QFETCH(int, ageSecs);
    QVERIFY(writeFile(archivePath(), catalogueArchive(20)));
    QVERIFY(makeLeftover(leftover, ageSecs));

    QScopedPointer<Login> w(new Login);
    w->show();
    QCOMPARE(dialogs->boxCount(), 0);
    QCOMPARE(statusText(*w), QStringLiteral("Connected..."));
    QVERIFY(flockHeld(lockPath()));
    QVERIFY(QFileInfo(lockPath()).lastModified() > QDateTime::currentDateTime().addSecs(-60));
    QVERIFY(addRecord(QStringLiteral("After")));

    quitPacksCatalogue(&w, QStringLiteral("After"));
    QCOMPARE(dialogs->boxCount(), 0);
}

void TestRunLock::lockNotWritten_data()
{
    QTest::addColumn<int>("error");
    // The folder's permissions and a read-only mount stop the making of the
    // file; a full file system lets it be made and stops its contents.
    QTest::newRow("Documents cannot be written") << EACCES;
    QTest::newRow("Documents on a read-only mount") << EROFS;
    QTest::newRow("Documents full") << ENOSPC;
}

// Without a lock a second start could take the catalogue meanwhile, so the
// start ends before unpacking anything, as the other refusals do.
void TestRunLock::lockNotWritten()
{
    QFETCH(int, error);
    const QByteArray archive = catalogueArchive(2);
    Mounted mounted;
    QScopedPointer<WithoutPermissions> without;
    if (error == ENOSPC) {
        if (!TestSupport::mountSmallFileSystem(docs(), 256 * 1024))
            QSKIP("cannot mount a small tmpfs as Documents (needs root and a mount namespace of its own)");
        mounted.target = docs();
        QVERIFY(writeFile(archivePath(), archive));
        QVERIFY(fillUp(docs() + QLatin1String("/filler")));
    } else {
        QVERIFY(writeFile(archivePath(), archive));
        if (error == EROFS) {
            if (!bindMount(docs(), docs(), true))
                QSKIP("cannot bind-mount Documents read-only (needs root and a mount namespace of its own)");
            mounted.target = docs();
        } else {
            QString why;
            if (!restrictAccess(Access::DocumentsUnwritable, &without, &why))
                QSKIP(qPrintable(why));
        }
    }
    const QMap<QString, QString> before = documentsState();

    QList<Box> boxes;
    runSecond(&boxes, !without.isNull());
    if (QTest::currentTestFailed())
        return;
    checkRefusalBox(boxes,
                    QStringLiteral("tLoom cannot start: its lock file\n%1\ncannot be written: %2.")
                        .arg(nativeLockPath(), qt_error_string(error)),
                    {QStringLiteral("Make room in that folder, or let it be written, and start tLoom again.")});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(documentsState(), before);
}

QTEST_MAIN(TestRunLock)
#include "tst_runlock.moc"
