// Archives made to cost far more than their own size: several entries over
// one stream, and streams that inflate a thousandfold. The unpacking skips
// such entries before inflating them, names each one as undelivered, writes
// nothing large, and still delivers the honest entries beside them.
#include "archive.h"
#include "testsupport.h"
#include "zipfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>

#include <sys/mount.h>

using namespace ZipFixture;

namespace {

constexpr int MiB = 1024 * 1024;

// A small stored entry set beside the hostile ones in several rows, so each of those rows can
// check that one good entry still arrives while the others are skipped.
const Entry honest = unixFile("Watchfaces/honest.pbw", "an honest package");

// `count` central headers, all pointing at the local header and deflate
// stream of the first: `size` zero bytes each, as far as the headers go.
QByteArray sharedStream(int count, int size)
{
    // Zero bytes deflate to a very small stream, so 4 MiB of zeros costs the archive only a tiny
    // share of what it declares.
    Entry first = unixFile("Images/bomb-0.png", QByteArray(size, '\0'), true);
    first.body = rawDeflate(first.data);
    QList<Entry> entries{first};
    // Each copy keeps the first entry's sizes and CRC and points at offset 0, so forty central
    // headers declare 40 × 4 MiB = 160 MiB while the archive holds one stream.
    for (int i = 1; i < count; ++i) {
        Entry again = first;
        again.name = "Images/bomb-" + QByteArray::number(i) + ".png";
        again.centralOnly = true;
        again.localOffset = 0;
        entries << again;
    }
    return build(entries);
}

// The stored data of one entry is a whole local header and data of another,
// which a second central header points into.
QByteArray nestedEntry()
{
    const Entry inner = unixFile("Images/inner.png", "inner data");
    // left() keeps the 30-byte fixed local header, the name and the stored data: 30 + 16 + 10 = 56
    // bytes for inner, which become outer's stored data.
    const QByteArray innerLocal = build({inner}).left(30 + inner.name.size() + inner.data.size());
    const Entry outer = unixFile("Images/outer.png", innerLocal);
    Entry pointer = inner;
    pointer.centralOnly = true;
    // 30 + 16 = 46 is where outer's stored data begins, so this central header points at inner's
    // copied local header lying inside outer's data.
    pointer.localOffset = 30 + outer.name.size();
    // outer and the entry inside it are both expected undelivered, while honest after them must
    // still arrive.
    return build({outer, pointer, honest});
}

// Two central headers for one local header and its data.
QByteArray headerListedTwice()
{
    const Entry once = unixFile("Images/a.png", "one picture");
    Entry twice = once;
    twice.name = "Images/b.png";
    twice.centralOnly = true;
    // honest is stored, so its local header and data take 30 + 21 + 17 = 68 bytes; once's local
    // header starts at 68, and twice points there too.
    twice.localOffset = 30 + honest.name.size() + honest.data.size();
    return build({honest, once, twice});
}

// Sorted because the test sorts the reported list before comparing; the order is by string, so
// bomb-10 comes before bomb-2.
QStringList bombNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("Images/bomb-%1.png").arg(i);
    names.sort();
    return names;
}

// Sums the sizes of every file below folder, including names with a leading dot, so no written
// byte escapes the bound the test checks.
qint64 bytesBelow(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

class TestArchiveBombs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void skippedBeforeInflating_data();
    void skippedBeforeInflating();
    void smallFileSystem_data();
    void smallFileSystem();
};

// Each row starts from cleared documents with Images and Watchfaces present, so whatever is found
// afterwards came from this row's unpacking.
void TestArchiveBombs::init()
{
    TestSupport::clearDocuments();
    QDir().mkpath(root() + "Images");
    QDir().mkpath(root() + "Watchfaces");
}

void TestArchiveBombs::skippedBeforeInflating_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<qint64>("space");   // -1: the file system's own free space
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("undelivered");

    // All forty entries share one stream, so every one is reported undelivered and nothing at all
    // is written.
    QTest::newRow("forty entries over one stream of 4 MiB")
        << sharedStream(40, 4 * MiB) << qint64(-1) << QStringList() << bombNames(40);
    QTest::newRow("an entry inside another's stored data")
        << nestedEntry() << qint64(-1) << QStringList{"Watchfaces/honest.pbw"}
        << QStringList{"Images/inner.png", "Images/outer.png"};
    QTest::newRow("one local header listed twice")
        << headerListedTwice() << qint64(-1) << QStringList{"Watchfaces/honest.pbw"}
        << QStringList{"Images/a.png", "Images/b.png"};

    // The row title gives 64 KiB stored for 64 MiB of zeros; the 1 MiB of space passed in is far
    // below the declared size, so the bomb is skipped while honest still fits.
    Entry bomb = unixFile("Images/bomb.png", QByteArray(64 * MiB, '\0'), true);
    QTest::newRow("64 MiB from 64 KiB, 1 MiB free")
        << build({bomb, honest}) << qint64(MiB) << QStringList{"Watchfaces/honest.pbw"}
        << QStringList{"Images/bomb.png"};
    Entry beyondDeflate = unixFile("Images/tall.png", QByteArray(1000, 'a'), true);
    // 1000 bytes of one letter deflate to a short stream; 1000 MiB from it asks for far more than
    // deflate's ratio of about 1032 to 1 can produce.
    beyondDeflate.uncompressedSize = 1000 * MiB;
    QTest::newRow("declared beyond what deflate can reach")
        << build({honest, beyondDeflate}) << qint64(-1) << QStringList{"Watchfaces/honest.pbw"}
        << QStringList{"Images/tall.png"};
    // Entries laid end to end share no bytes, so all three arrive, nothing is undelivered and the
    // result is complete.
    QTest::newRow("adjacent entries are no overlap")
        << build({unixFile("Images/1.png", QByteArray(5000, '1'), true), unixFile("Images/2.png", "2"), honest})
        << qint64(-1) << QStringList{"Images/1.png", "Images/2.png", "Watchfaces/honest.pbw"} << QStringList();
}

void TestArchiveBombs::skippedBeforeInflating()
{
    QFETCH(QByteArray, archive);
    QFETCH(qint64, space);
    QFETCH(QStringList, written);
    QFETCH(QStringList, undelivered);
    QVERIFY(writeFile(archivePath(), archive));

    QStringList left;
    // space is passed through as it stands, so -1 leaves the unpacking to ask the file system;
    // left gathers the names of entries not delivered.
    const bool complete = Archive::unpackArchive(archivePath(), root(), space, &left);
    // Sorted so that the order in which the unpacking reports names is not part of what is
    // checked.
    left.sort();
    QCOMPARE(left, undelivered);
    // A complete result is expected exactly when no entry was left undelivered.
    QCOMPARE(complete, undelivered.isEmpty());

    QStringList found;
    QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(root().size());
    found.sort();
    QCOMPARE(found, written);
    // Everything under home, less the archive's own size, must stay below 1 MiB, which shows no
    // bomb was inflated to disk even in part.
    QVERIFY(bytesBelow(TestSupport::home()) - archive.size() < MiB);
}

void TestArchiveBombs::smallFileSystem_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("undelivered");

    const Entry bomb = unixFile("Images/bomb.png", QByteArray(64 * MiB, '\0'), true);
    QTest::newRow("64 MiB from 64 KiB") << build({bomb, honest}) << QStringList{"Watchfaces/honest.pbw"}
                                        << QStringList{"Images/bomb.png"};
    QList<Entry> three;
    for (const char *name : {"Images/1.png", "Images/2.png", "Images/3.png"})
        three << unixFile(name, QByteArray(6 * MiB, *name), true);
    QTest::newRow("room for two of three") << build(three) << QStringList{"Images/1.png", "Images/2.png"}
                                           << QStringList{"Images/3.png"};
}

// The free space as the file system itself tells it.
void TestArchiveBombs::smallFileSystem()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, written);
    QFETCH(QStringList, undelivered);
    const QString small = TestSupport::home() + "/small";
    // Mounting needs root, so without it the rows are skipped rather than failed.
    if (!TestSupport::mountSmallFileSystem(small, 16 * MiB))
        QSKIP("cannot mount a small tmpfs (needs root)");
    const QString smallRoot = small + "/Loomcase/";
    QVERIFY(QDir().mkpath(smallRoot));
    QVERIFY(writeFile(archivePath(), archive));

    QStringList left;
    // -1 makes the unpacking take its free space from this small file system instead of a given
    // amount.
    const bool complete = Archive::unpackArchive(archivePath(), smallRoot, -1, &left);
    // Files are listed while mounted, since a tmpfs and its files are gone once it is unmounted.
    QStringList found;
    QDirIterator it(smallRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(smallRoot.size());
    found.sort();
    // Unmounting comes before any QCOMPARE, because a failing comparison returns from the function
    // and would leave the mount behind.
    umount(QFile::encodeName(small).constData());

    left.sort();
    QCOMPARE(left, undelivered);
    // Both rows leave an entry out, so the result must never be complete here.
    QVERIFY(!complete);
    QCOMPARE(found, written);
}

QTEST_MAIN(TestArchiveBombs)
#include "tst_archive_bombs.moc"
