/*
 * Checks packing the working folder into a zip archive and unpacking it back, through Archive's
 * functions and CompressTest/DecompressTest. Each archive is checked by reading its central
 * directory, with QZipReader, and with outside programs (zipinfo, unzip, python3, zip). init
 * installs the template catalogue before every test function and data row, so each starts from the
 * template database with empty Images and Watchfaces folders. Helpers below write files under
 * root(), make repeatable pseudo-random bytes and run outside programs. They also imitate a full
 * disk, either with a device that refuses writes past a byte limit or with the process's file-size
 * limit.
 */
#include "archive.h"
#include "tempfiles.h"
#include "testsupport.h"
#include "writerecorder.h"
#include "zipdirectory.h"
#include "zipfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <private/qzipreader_p.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipFixture;

namespace {

// Creates any missing parent folders first, so a path such as "Extra/deep/d.txt" takes one call. A
// failed QVERIFY here returns only from this helper: the test is marked failed, but the caller
// goes on.
void makeFile(const QString &relative, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(root() + relative).path());
    QVERIFY(writeFile(root() + relative, data));
}

// An archive that cannot be opened gives an empty list rather than an error.
QVector<ZipDirectory::Entry> directoryOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ZipDirectory::read(&f);
}

// Keeps the central directory's order, so index i here names the entry at index i of directoryOf
// for the same archive, which templateFolderGivesThreeEntries and compressionFollowsSize rely on.
QStringList rawNames(const QString &path)
{
    QStringList names;
    for (const ZipDirectory::Entry &e : directoryOf(path))
        names << QString::fromUtf8(e.rawName);
    return names;
}

// Merges standard error into standard output, so `output` holds both. Returns -1 when the program
// cannot start, runs past 60 seconds or crashes; otherwise returns its exit code.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
        const QString &directory = QString())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!directory.isEmpty())
        p.setWorkingDirectory(directory);
    p.start(program, arguments);
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A linear congruential generator whose bytes are the top eight bits of the 32-bit state. The same
// size and seed always give the same bytes, so a test can rebuild the expected content instead of
// storing it. Example with seed 7: 7*1664525+1013904223 = 1025555898, whose top byte is 61.
QByteArray pseudoRandom(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = char(seed >> 24);
    }
    return out;
}

// A device that takes `limit` bytes and fails every write after that.
class FailingBuffer : public QBuffer
{
public:
    // A write that would end past `limit` is refused whole, and none of its bytes land. With limit
    // 40, a 30-byte write at offset 0 succeeds. A following 20-byte write would end at 50, so it
    // fails.
    explicit FailingBuffer(qint64 limit) : limit(limit) {}

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        if (pos() + len > limit)
            return -1;
        return QBuffer::writeData(data, len);
    }

private:
    qint64 limit;
};

// Caps the size a file of this process may grow to, as a full disk would.
class FileSizeLimit
{
public:
    // Lowers only the soft limit, keeping the hard limit, so the destructor can raise it back.
    // SIGXFSZ is ignored meanwhile: by default it ends the process when a write crosses the limit,
    // and ignored it turns into a failed write that the code under test sees.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = saved;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    // Puts back the saved limit and the earlier SIGXFSZ handling, so the cap holds only while the
    // object lives, as in fullDiskKeepsOldArchive's inner block.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved;
    void (*previousHandler)(int);
};

} // namespace

// QTest runs each private slot as a test function. A slot ending in _data supplies the rows for
// the slot of the same name.
class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void templateFolderGivesThreeEntries();
    void compressionFollowsSize_data();
    void compressionFollowsSize();
    void namesOrderAndLeftOut();
    void permissionsAndHostAreRecorded();
    void realClientsAcceptThePacking();
    void namesRoundTrip_data();
    void namesRoundTrip();
    void foreignArchivesUnpackAlike_data();
    void foreignArchivesUnpackAlike();
    void templateResourceUnpacks();
    void deeperEntryIsNotExtracted();
    void unpackOverExistingFolder();
    void unpackLeavesFilesThatHoldTheEntry_data();
    void unpackLeavesFilesThatHoldTheEntry();
    void leftoverSweep_data();
    void leftoverSweep();
    void missingArchiveStillMakesFolders();
    void spaceLimitsTheTotal();
    void largeEntriesUnpackWhole_data();
    void largeEntriesUnpackWhole();
    void archiveMustBeARegularFile_data();
    void archiveMustBeARegularFile();

    void packRefusals_data();
    void packRefusals();
    void fullDiskKeepsOldArchive_data();
    void fullDiskKeepsOldArchive();
    void recorderSeesFailedWrites_data();
    void recorderSeesFailedWrites();
};

// Runs before every test function and every data row, so files a previous row made or removed
// never carry over.
void TestArchive::init()
{
    TestSupport::installTemplateCatalogue();
}

// With only the template installed, packing gives two folder entries and the database. Every
// folder entry must be stored, with both sizes zero.
void TestArchive::templateFolderGivesThreeEntries()
{
    QVERIFY(CompressTest(archivePath()));
    QStringList names = rawNames(archivePath());
    const QVector<ZipDirectory::Entry> entries = directoryOf(archivePath());
    for (int i = 0; i < entries.size(); ++i) {
        if (names.at(i).endsWith('/')) {
            QCOMPARE(entries.at(i).method, quint16(ZipDirectory::Stored));
            QCOMPARE(entries.at(i).compressedSize, 0u);
            QCOMPARE(entries.at(i).uncompressedSize, 0u);
        }
    }
    // Sorting comes after the per-index loop, because sorting earlier would break the pairing
    // between names and entries.
    names.sort();
    QCOMPARE(names, (QStringList{"Images/", "Loomcase.db", "Watchfaces/"}));
    QZipReader reader(archivePath());
    // QZipReader reads the database entry independently, and its bytes must match the file on disk
    // exactly.
    QCOMPARE(reader.fileData("Loomcase.db"), readFile(TestSupport::databasePath()));
}

// The rows bracket a threshold: 63 bytes stay Stored, and 64 become Deflated. The 5000
// pseudo-random bytes barely compress, yet they are still expected Deflated, so the expected
// choice follows size alone.
void TestArchive::compressionFollowsSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("method");
    QTest::newRow("empty") << 0 << int(ZipDirectory::Stored);
    QTest::newRow("63 bytes") << 63 << int(ZipDirectory::Stored);
    QTest::newRow("64 bytes") << 64 << int(ZipDirectory::Deflated);
    QTest::newRow("incompressible 5000") << 5000 << int(ZipDirectory::Deflated);
}

void TestArchive::compressionFollowsSize()
{
    QFETCH(int, size);
    QFETCH(int, method);
    makeFile("Images/p.png", pseudoRandom(size, 7));
    QVERIFY(CompressTest(archivePath()));
    const QVector<ZipDirectory::Entry> entries = directoryOf(archivePath());
    const QStringList names = rawNames(archivePath());
    // Looked up by name, since the position of the entry among the folder entries is not what is
    // being checked.
    const int at = names.indexOf("Images/p.png");
    QVERIFY(at >= 0);
    QCOMPARE(int(entries.at(at).method), method);
    QCOMPARE(int(entries.at(at).uncompressedSize), size);
    QZipReader reader(archivePath());
    QCOMPARE(reader.fileData("Images/p.png"), pseudoRandom(size, 7));
}

// Sets up each kind of thing packing must leave out: dot-named entries at the top, a dot folder
// and a deeper folder under a folder other than Images or Watchfaces, a link inside Images, and a
// link pointing out of the working folder.
void TestArchive::namesOrderAndLeftOut()
{
    makeFile("Images/a.png", "a");
    makeFile("Images/.hidden.png", "h");
    makeFile(".secret/inner.txt", "s");
    makeFile(".unpacking", "");
    makeFile("Extra/.hidden/h.txt", "h");
    makeFile("Watchfaces/w.pbw", "w");
    makeFile("Extra/deep/d.txt", "d");
    QVERIFY(QFile::link(root() + "Images/a.png", root() + "Images/link.png"));
    QVERIFY(QFile::link(TestSupport::documents(), root() + "Outside"));

    QVERIFY(CompressTest(archivePath()));
    const QStringList names = rawNames(archivePath());
    // Only what the unpacking brings back: no folder of its own at the top,
    // nothing deeper than a file in Images or Watchfaces.
    QStringList sorted = names;
    sorted.sort();
    // Of all the dotted names made above, only Images/.hidden.png may appear.
    QCOMPARE(sorted, (QStringList{"Images/", "Images/.hidden.png", "Images/a.png", "Loomcase.db", "Watchfaces/",
                                  "Watchfaces/w.pbw"}));
    // A dot begins an ordinary name of the user's file in Images, and a name
    // of the working folder's own anywhere else.
    QVERIFY(names.contains("Images/.hidden.png"));
    for (const QString &name : names) {
        QVERIFY2(!name.startsWith('.') && !name.contains("/.hidden/") && !name.contains(".secret")
                     && !name.contains("link") && !name.startsWith("Outside"),
                 qPrintable(name));
        // A folder's entry comes before everything in it, and its contents
        // follow it without another folder's entries in between.
        const int slash = name.lastIndexOf('/', name.endsWith('/') ? -2 : -1);
        if (slash >= 0) {
            const int parent = names.indexOf(name.left(slash + 1));
            QVERIFY2(parent >= 0 && parent < names.indexOf(name), qPrintable(name));
            // Every entry between a folder and one of its members must lie in that folder, so the
            // contents of one folder are never split by entries of another.
            for (int k = parent + 1; k < names.indexOf(name); ++k)
                QVERIFY2(names.at(k).startsWith(name.left(slash + 1)), qPrintable(name));
        }
    }
    // The UTF-8 name flag is expected on every entry, plain ASCII names included.
    for (const ZipDirectory::Entry &e : directoryOf(archivePath()))
        QCOMPARE(e.flags & ZipDirectory::Utf8NameFlag, int(ZipDirectory::Utf8NameFlag));
}

// The mode bits on disk must reach the archive as Unix attributes: 0640 for the file, 0750 for
// Images, and the other folder as installed. The zipinfo lines are matched column for column,
// including size 100 and "stor" for folders.
void TestArchive::permissionsAndHostAreRecorded()
{
    makeFile("Watchfaces/w.pbw", pseudoRandom(100, 1));
    QFile::setPermissions(root() + "Watchfaces/w.pbw", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QFile::setPermissions(root() + "Images", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 | QFile::ReadGroup | QFile::ExeGroup);
    QVERIFY(CompressTest(archivePath()));
    QByteArray out;
    QCOMPARE(run("zipinfo", {archivePath()}, &out), 0);
    QVERIFY2(out.contains("-rw-r-----  0.0 unx      100 b"), out.constData());
    QVERIFY2(out.contains("drwxr-x---  0.0 unx        0 b- stor"), out.constData());
    QVERIFY2(out.contains("drwxr-xr-x  0.0 unx        0 b- stor"), out.constData());
    QCOMPARE(run("zipinfo", {"-v", archivePath(), "Watchfaces/w.pbw"}, &out), 0);
    const QString verbose = QString::fromUtf8(out);
    QVERIFY(verbose.contains(QRegularExpression("operating system of origin:\\s+Unix")));
    // 100640 octal is the regular-file type bits 0100000 together with the 0640 mode set above.
    QVERIFY(verbose.contains(QRegularExpression("Unix file attributes \\(100640 octal\\):\\s+-rw-r-----")));
    // The upper byte of version-made-by is the host system, and 3 is Unix in the zip format.
    for (const ZipDirectory::Entry &e : directoryOf(archivePath()))
        QCOMPARE(e.versionMadeBy >> 8, 3);
}

// Covers both methods: 3000 and 20000 bytes are above the 64-byte threshold, while "tiny" is below
// it. unzip -t checks every entry's CRC. The Python script checks the same, plus the non-ASCII
// name read as written and bit 0x800 set on each entry.
void TestArchive::realClientsAcceptThePacking()
{
    makeFile("Images/pic.png", pseudoRandom(3000, 2));
    makeFile(QString::fromUtf8("Watchfaces/Ünïcødé.pbw"), pseudoRandom(20000, 3));
    makeFile("Watchfaces/small.pbw", "tiny");
    QVERIFY(CompressTest(archivePath()));
    QByteArray out;
    QCOMPARE(run("unzip", {"-tq", archivePath()}, &out), 0);
    const char *script = "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "names = [i.filename for i in z.infolist()]\n"
                         "assert 'Watchfaces/\\u00dcn\\u00efc\\u00f8d\\u00e9.pbw' in names, names\n"
                         "assert all(i.flag_bits & 0x800 for i in z.infolist())\n";
    QCOMPARE(run("python3", {"-c", script, archivePath()}, &out), 0);
}

// Names that stress encoding and path handling: two-, three- and four-byte UTF-8, a file directly
// in the working folder, a leading dot in Images, backslashes that must stay part of a name, and a
// name made only of dots.
void TestArchive::namesRoundTrip_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("latin") << QString::fromUtf8("Images/Café Crème.png");
    QTest::newRow("cjk") << QString::fromUtf8("Watchfaces/時計の顔.pbw");
    QTest::newRow("emoji") << QString::fromUtf8("Watchfaces/⌚ face 🐱.pbw");
    QTest::newRow("cyrillic in root") << QString::fromUtf8("Заметки.txt");
    QTest::newRow("leading dot in Images") << QStringLiteral("Images/.hidden face.png");
    QTest::newRow("backslashes in Watchfaces") << QStringLiteral("Watchfaces/..\\back\\slash.pbw");
    QTest::newRow("dots only in Watchfaces") << QStringLiteral("Watchfaces/...");
}

// The whole working folder is removed between packing and unpacking, so everything the final
// comparison sees came from the archive, including the template database.
void TestArchive::namesRoundTrip()
{
    QFETCH(QString, relative);
    makeFile(relative, pseudoRandom(500, 4));
    makeFile("Images/plain.png", pseudoRandom(80, 5));
    const QMap<QString, QByteArray> before = tree(root());
    QVERIFY(CompressTest(archivePath()));
    QVERIFY(QDir(root()).removeRecursively());
    DecompressTest(archivePath());
    QCOMPARE(tree(root()), before);
}

// The same content arrives from three sources: Info-ZIP's zip run inside the working folder, a
// hand-built archive of DOS-style entries without the UTF-8 flag, and the program's own packing.
// All three must unpack to one tree.
void TestArchive::foreignArchivesUnpackAlike_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("Info-ZIP zip -r") << "infozip";
    QTest::newRow("MS-DOS style, no UTF-8 flag") << "dos";
    QTest::newRow("our own packing") << "own";
}

void TestArchive::foreignArchivesUnpackAlike()
{
    QFETCH(QString, kind);
    makeFile("Images/a.png", pseudoRandom(2000, 8));
    makeFile("Watchfaces/b.pbw", pseudoRandom(40, 9));
    makeFile("Watchfaces/empty.pbw", QByteArray());
    const QMap<QString, QByteArray> expected = tree(root());

    if (kind == "infozip") {
        QCOMPARE(run("zip", {"-qr", archivePath(), "."}, nullptr, root()), 0);
    } else if (kind == "dos") {
        QList<Entry> entries;
        entries << dosFile("Loomcase.db", readFile(TestSupport::databasePath())) << dosDir("Images/")
                << dosFile("Images/a.png", readFile(root() + "Images/a.png")) << dosDir("Watchfaces/")
                << dosFile("Watchfaces/b.pbw", readFile(root() + "Watchfaces/b.pbw"), false)
                << dosFile("Watchfaces/empty.pbw", QByteArray(), false);
        QVERIFY(writeFile(archivePath(), build(entries)));
    } else {
        QVERIFY(CompressTest(archivePath()));
    }
    QVERIFY(QDir(root()).removeRecursively());
    DecompressTest(archivePath());
    QCOMPARE(tree(root()), expected);
}

// The archive built into the resources, unpacked into an empty Documents, must give exactly the
// template database and the two empty folders.
void TestArchive::templateResourceUnpacks()
{
    TestSupport::clearDocuments();
    QVERIFY(QFile::copy(":/Loomcase.lcv", archivePath()));
    DecompressTest(archivePath());
    QCOMPARE(readFile(TestSupport::databasePath()), readFile(TestSupport::templateDatabase()));
    QVERIFY(QFileInfo(root() + "Images").isDir());
    QVERIFY(QFileInfo(root() + "Watchfaces").isDir());
}

// An entry deeper than a file directly in Images, or under a top folder that is neither Images nor
// Watchfaces, is skipped. The rest of the archive still unpacks.
void TestArchive::deeperEntryIsNotExtracted()
{
    QList<Entry> entries;
    entries << unixDir("Images/sub/") << unixFile("Images/sub/x.png", "deep")
            << unixFile("Other/y.txt", "other") << unixFile("Images/ok.png", "fine");
    QVERIFY(writeFile(archivePath(), build(entries)));
    DecompressTest(archivePath());
    QVERIFY(!QFileInfo::exists(root() + "Images/sub"));
    QVERIFY(!QFileInfo::exists(root() + "Other"));
    QCOMPARE(readFile(root() + "Images/ok.png"), QByteArray("fine"));
}

// Unpacking merges into what is there. Files missing from the archive stay, an entry replaces a
// longer file whole with no old tail left, and the file keeps its permission bits. The archive
// holds no database, so the template database stays as it was.
void TestArchive::unpackOverExistingFolder()
{
    makeFile("Images/keep.png", "kept");
    makeFile("Images/old.png", "old contents, longer than the new ones");
    QFile::setPermissions(root() + "Images/old.png", QFile::ReadOwner | QFile::WriteOwner);
    QList<Entry> entries;
    entries << unixFile("Images/old.png", "new") << unixFile("Watchfaces/n.pbw", pseudoRandom(300, 1), true);
    QVERIFY(writeFile(archivePath(), build(entries)));
    DecompressTest(archivePath());
    QCOMPARE(readFile(root() + "Images/old.png"), QByteArray("new"));
    // 0x7077 keeps QFile's owner, group and other bits and drops the 0x0700 bits, which describe
    // the current user rather than the file.
    QCOMPARE(QFile::permissions(root() + "Images/old.png") & 0x7077,
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(readFile(root() + "Images/keep.png"), QByteArray("kept"));
    QCOMPARE(readFile(root() + "Watchfaces/n.pbw"), pseudoRandom(300, 1));
    QCOMPARE(readFile(TestSupport::databasePath()), readFile(TestSupport::templateDatabase()));
    // Exactly two files, hidden ones counted, so no temporary was left in Images.
    QCOMPARE(QDir(root() + "Images").entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// untouched means the inode and modification second are unchanged, and restored means the call
// succeeded with the entry's bytes on disk. "one bit other" flips one bit at offset 40000 of
// 70000, so the sizes agree and only a comparison of the content can tell the difference.
void TestArchive::unpackLeavesFilesThatHoldTheEntry_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("deflate");
    QTest::addColumn<bool>("wrongCrc");
    QTest::addColumn<bool>("untouched");
    QTest::addColumn<bool>("restored");
    const QByteArray data = pseudoRandom(70000, 7);
    QByteArray flipped = data;
    flipped[40000] = char(flipped[40000] ^ 1);
    QTest::newRow("same bytes, stored") << data << data << false << false << true << true;
    QTest::newRow("same bytes, deflated") << data << data << true << false << true << true;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << false << false << true << true;
    QTest::newRow("same size, one bit other") << flipped << data << true << false << false << true;
    QTest::newRow("longer on disk") << data + "x" << data << true << false << false << true;
    QTest::newRow("shorter on disk") << data.left(100) << data << false << false << false << true;
    QTest::newRow("empty on disk") << QByteArray() << data << true << false << false << true;
    // The file is not the entry as the archive says it is; nor can the
    // entry's bytes replace it.
    QTest::newRow("same bytes, CRC field wrong") << data << data << true << true << true << false;
}

// A file that already holds an entry's bytes is neither written nor renamed
// over: its inode and time stay. Any other is replaced whole.
void TestArchive::unpackLeavesFilesThatHoldTheEntry()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, entry);
    QFETCH(bool, deflate);
    QFETCH(bool, wrongCrc);
    QFETCH(bool, untouched);
    QFETCH(bool, restored);
    const QString path = root() + "Images/P.png";
    makeFile("Images/P.png", existing);
    // Sets both times back to 1000000000 seconds since the epoch, so any rewrite or rename shows
    // up as a later modification second.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0), 0);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    Entry e = unixFile("Images/P.png", entry, deflate);
    if (wrongCrc)
        e.crc = crc(entry) ^ 1;
    QVERIFY(writeFile(archivePath(), build({e})));
    QStringList undelivered;
    // The third argument is the byte budget that spaceLimitsTheTotal sets to 100. Here -1 is
    // passed, as in every call that expects all entries to fit.
    QCOMPARE(Archive::unpackArchive(archivePath(), root(), -1, &undelivered), restored);
    QCOMPARE(undelivered, restored ? QStringList() : QStringList{"Images/P.png"});

    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // An equal inode and an equal modification second mean the file was neither written in place
    // nor replaced through a rename.
    QCOMPARE(after.st_ino == before.st_ino && after.st_mtim.tv_sec == before.st_mtim.tv_sec, untouched);
    QCOMPARE(readFile(path), restored ? entry : existing);
    const QMap<QString, QByteArray> files = tree(root());
    // Whether the entry was delivered or not, no temporary named with ".tloom-" may remain
    // anywhere in the working folder.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(!it.key().contains(".tloom-"), qPrintable(it.key()));
}

// The rows expect only a regular file named ".tloom-" followed by exactly six letters or digits,
// lying in Documents itself or in the working folder, to be swept. Each other row changes one
// thing: the folder, the kind of file, the length (5 or 7), a character ("_"), a suffix, the dot,
// the case, or QSaveFile's naming.
void TestArchive::leftoverSweep_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("leftover beside the archive") << "" << QByteArray(".tloom-a1B2c3") << "file" << true;
    QTest::newRow("leftover in the working folder") << "Loomcase/" << QByteArray(".tloom-ZZ9zz0") << "file" << true;
    // Temporaries for Images go to the working folder on the same mount,
    // so a name there is the user's.
    QTest::newRow("same name in Images") << "Loomcase/Images/" << QByteArray(".tloom-a1B2c3") << "file" << false;
    QTest::newRow("a link under the name") << "" << QByteArray(".tloom-a1B2c3") << "link" << false;
    QTest::newRow("a folder under the name") << "Loomcase/" << QByteArray(".tloom-a1B2c3") << "folder" << false;
    QTest::newRow("five characters") << "" << QByteArray(".tloom-a1B2c") << "file" << false;
    QTest::newRow("seven characters") << "" << QByteArray(".tloom-a1B2c3d") << "file" << false;
    QTest::newRow("a character outside the pattern") << "" << QByteArray(".tloom-a1B2c_") << "file" << false;
    QTest::newRow("with a suffix") << "" << QByteArray(".tloom-a1B2c3.lcv") << "file" << false;
    QTest::newRow("without the dot") << "" << QByteArray("tloom-a1B2c3") << "file" << false;
    QTest::newRow("other case") << "" << QByteArray(".TLOOM-a1B2c3") << "file" << false;
    QTest::newRow("as QSaveFile names it") << "" << QByteArray("Loomcase.lcv.a1B2c3") << "file" << false;
}

// The start removes what only the program makes, and nothing like it.
void TestArchive::leftoverSweep()
{
    QFETCH(QString, where);
    QFETCH(QByteArray, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const QString docs = TestSupport::documents();
    // Built as bytes, so the name reaches the file system exactly as given.
    const QByteArray path = QFile::encodeName(docs + '/' + where) + name;
    const QString outside = TestSupport::home() + "/outside.txt";
    // The target of the link row. Reading it after the sweep shows that the link was neither
    // followed nor had its target removed.
    QVERIFY(writeFile(outside, "the link's target"));
    if (kind == "file")
        QVERIFY(writeFile(QFile::decodeName(path), "half an archive"));
    else if (kind == "link")
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(), path.constData()), 0);
    else
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
    TempFiles::removeLeftovers(docs);
    struct stat info;
    // lstat looks at the name itself, so a link counts as present even though its target lies
    // outside.
    QCOMPARE(::lstat(path.constData(), &info) == 0, !removed);
    QCOMPARE(readFile(outside), QByteArray("the link's target"));
    ::unlink(path.constData());
    ::rmdir(path.constData());
}

// With no archive at all, unpacking still makes the working folder with empty Images and
// Watchfaces, and no database.
void TestArchive::missingArchiveStillMakesFolders()
{
    TestSupport::clearDocuments();
    DecompressTest(archivePath());
    QCOMPARE(tree(TestSupport::documents()),
             (QMap<QString, QByteArray>{{"Loomcase", "<dir>"}, {"Loomcase/Images", "<dir>"},
                                        {"Loomcase/Watchfaces", "<dir>"}}));
}

// With a budget of 100 bytes, 1.png fits (60). 2.png would bring the total to 120, so it is
// skipped and reported. 3.png brings it to 90 and still fits, so entries after a refused one are
// still tried, and the call as a whole returns false.
void TestArchive::spaceLimitsTheTotal()
{
    QList<Entry> entries;
    entries << unixFile("Images/1.png", QByteArray(60, '1')) << unixFile("Images/2.png", QByteArray(60, '2'))
            << unixFile("Images/3.png", QByteArray(30, '3'));
    QVERIFY(writeFile(archivePath(), build(entries)));
    QStringList undelivered;
    QVERIFY(!Archive::unpackArchive(archivePath(), root(), 100, &undelivered));
    QCOMPARE(undelivered, QStringList{"Images/2.png"});
    QVERIFY(QFileInfo::exists(root() + "Images/1.png"));
    QVERIFY(!QFileInfo::exists(root() + "Images/2.png"));
    QVERIFY(QFileInfo::exists(root() + "Images/3.png"));
}

// 160 << 20 is 167772160 bytes of zeros, with 'm' at offset 83886080 and 'e' at the last byte, so
// a piece written at a wrong offset changes the result. 24 << 20 pseudo-random bytes test the
// stored path. One row writes over the existing Loomcase.db.
void TestArchive::largeEntriesUnpackWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("deflate");

    QByteArray zeros(160 << 20, '\0');
    zeros[zeros.size() / 2] = 'm';
    zeros[zeros.size() - 1] = 'e';
    QTest::newRow("160 MiB deflated, a new file") << "Watchfaces/large.pbw" << zeros << true;
    QTest::newRow("160 MiB deflated, over the database") << "Loomcase.db" << zeros << true;
    QTest::newRow("24 MiB stored, a new file") << "Images/large.png" << pseudoRandom(24 << 20, 7) << false;
}

// Far larger than any piece the data is handled in, with bytes that tell
// whether each piece landed where it belongs.
void TestArchive::largeEntriesUnpackWhole()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(bool, deflate);
    QVERIFY(writeFile(archivePath(), build({unixFile(name.toUtf8(), data, deflate)})));
    QStringList undelivered;
    QVERIFY(DecompressTest(archivePath(), &undelivered));
    QCOMPARE(undelivered, QStringList());
    QCOMPARE(QFileInfo(root() + name).size(), qint64(data.size()));
    QVERIFY(readFile(root() + name) == data);
}

// A link counts by what it points to: only a regular file, reached directly or through a link, may
// be opened. FIFOs, folders, /dev/zero, a missing path and a dangling link are all refused.
void TestArchive::archiveMustBeARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("regular");

    QTest::newRow("regular file") << "regular" << true;
    QTest::newRow("link to a regular file") << "link to regular" << true;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to a FIFO") << "link to fifo" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("device that never ends") << "/dev/zero" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("dangling link") << "dangling link" << false;
}

// A FIFO where the archive should be would hold an ordinary open until some
// writer came, and with it the start of the program.
void TestArchive::archiveMustBeARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, regular);
    TestSupport::clearDocuments();
    const QByteArray archive = build({unixFile("Images/a.png", "a picture")});
    const QString elsewhere = TestSupport::documents() + "/elsewhere.lcv";
    const QString fifo = TestSupport::documents() + "/pipe";
    QVERIFY(writeFile(elsewhere, archive));
    // Made for every row, so that a writer can always release an open that waits on it.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QString path = archivePath();
    if (kind == "regular")
        QVERIFY(writeFile(path, archive));
    else if (kind == "link to regular")
        QVERIFY(QFile::link(elsewhere, path));
    else if (kind == "fifo")
        path = fifo;
    else if (kind == "link to fifo")
        QVERIFY(QFile::link(fifo, path));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "dangling link")
        QVERIFY(QFile::link(TestSupport::documents() + "/nothing", path));
    else if (kind != "missing")
        path = kind;

    {
        QFile file;
        QCOMPARE(Archive::openRegularFile(path, &file), regular);
        QCOMPARE(file.isOpen(), regular);
        if (regular) {
            QCOMPARE(file.readAll(), archive);
            QFile writable;
            // Even a regular file is refused when asked for ReadWrite, and the QFile is then left
            // closed.
            QVERIFY(!Archive::openRegularFile(path, &writable, QIODevice::ReadWrite));
            QVERIFY(!writable.isOpen());
        }
    }

    // On a thread of its own, so that an open that waits fails the test
    // instead of hanging the suite.
    QStringList undelivered;
    // Runs on a thread of its own with std::launch::async, so the wait below can time out while
    // the call is still blocked.
    std::future<bool> unpacked = std::async(std::launch::async, [&] {
        return Archive::unpackArchive(path, root(), -1, &undelivered);
    });
    if (unpacked.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // A writer lets the waiting open go on.
        ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
        unpacked.wait();
        QFAIL("the unpacking waited for the archive");
    }
    // A refused archive still reports no undelivered names, and Images and Watchfaces are made
    // either way.
    QCOMPARE(unpacked.get(), regular);
    QCOMPARE(undelivered, QStringList());
    QMap<QString, QByteArray> expected{{"Images", "<dir>"}, {"Watchfaces", "<dir>"}};
    if (regular)
        expected.insert("Images/a.png", "a picture");
    QCOMPARE(tree(root()), expected);
}

void TestArchive::packRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("no working folder") << "nofolder";
    QTest::newRow("archive is read-only") << "readonly";
    QTest::newRow("archive path is a folder") << "folder";
    QTest::newRow("archive folder missing") << "noparent";
}

// Each refusal must leave Documents exactly as before, with no partial archive or temporary, and
// the previous archive's bytes intact. The read-only row is skipped as root, since root writes
// through mode bits.
void TestArchive::packRefusals()
{
    QFETCH(QString, situation);
    QString target = archivePath();
    const QByteArray old = "previous archive";
    QVERIFY(writeFile(target, old));
    if (situation == "nofolder") {
        QVERIFY(QDir(root()).removeRecursively());
    } else if (situation == "readonly") {
        if (geteuid() == 0)
            QSKIP("root writes through read-only permissions");
        QFile::setPermissions(target, QFile::ReadOwner);
    } else if (situation == "folder") {
        target = TestSupport::documents() + "/AFolder";
        QDir().mkpath(target);
    } else {
        target = TestSupport::documents() + "/missing/Loomcase.lcv";
    }
    const QMap<QString, QByteArray> before = tree(TestSupport::documents());
    QVERIFY(!CompressTest(target));
    QCOMPARE(tree(TestSupport::documents()), before);
    QCOMPARE(readFile(archivePath()), old);
}

// The cap is a percentage of a full archive's size. 99 is handled apart as ten bytes short of
// full, so only the last bytes of the end record fail to fit.
void TestArchive::fullDiskKeepsOldArchive_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("nothing fits") << 0;
    QTest::newRow("a header fits") << 1;
    QTest::newRow("half fits") << 50;
    QTest::newRow("all but the end record") << 99;
}

void TestArchive::fullDiskKeepsOldArchive()
{
    QFETCH(int, percent);
    makeFile("Images/a.png", pseudoRandom(30000, 11));
    makeFile("Watchfaces/w.pbw", pseudoRandom(50000, 12));
    QVERIFY(CompressTest(archivePath()));
    // Measures the size of a real packing. Packing to another name must give the same size, so
    // `full` holds for this folder.
    const qint64 full = QFileInfo(archivePath()).size();
    QVERIFY(Archive::packFolder(root(), TestSupport::documents() + "/sized.lcv"));
    QCOMPARE(QFileInfo(TestSupport::documents() + "/sized.lcv").size(), full);
    QFile::remove(TestSupport::documents() + "/sized.lcv");

    const QByteArray old = "the previous archive, which must survive";
    QVERIFY(writeFile(archivePath(), old));
    makeFile("Images/b.png", "changed since");
    const QMap<QString, QByteArray> before = tree(TestSupport::documents());
    // Example: with full at 81000, 50 percent caps files at 40500 bytes, and 99 caps them at
    // 80990. b.png added above makes the new archive larger still, so the cap always bites.
    const rlim_t limit = percent == 99 ? rlim_t(full - 10) : rlim_t(full * percent / 100);
    bool packed = true;
    {
        FileSizeLimit cap(limit);
        packed = CompressTest(archivePath());
    }
    QVERIFY(!packed);
    // Documents must be exactly as before: the old archive's bytes are intact and no temporary is
    // left.
    QCOMPARE(tree(TestSupport::documents()), before);

    QVERIFY(CompressTest(archivePath()));   // and once there is room, it packs
    QZipReader reader(archivePath());
    QCOMPARE(reader.fileData("Images/b.png"), QByteArray("changed since"));
}

// A negative limit counts back from the end of the full output: -100 fails inside the central
// directory, and -1 fails on the very last byte.
void TestArchive::recorderSeesFailedWrites_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::newRow("fails at once") << qint64(0);
    QTest::newRow("fails in the first entry") << qint64(40);
    QTest::newRow("fails in the central directory") << qint64(-100);
    QTest::newRow("fails at the last byte") << qint64(-1);
    QTest::newRow("never fails") << qint64(1 << 30);
}

void TestArchive::recorderSeesFailedWrites()
{
    QFETCH(qint64, limit);
    makeFile("Watchfaces/w.pbw", pseudoRandom(5000, 13));
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    // A packing into an unlimited buffer gives the full size. For example, if it were 5300 bytes,
    // -100 would become 5200.
    QVERIFY(Archive::packFolderTo(root(), &whole));
    if (limit < 0)
        limit += whole.size();

    FailingBuffer device(limit);
    device.open(QIODevice::WriteOnly);
    const bool packed = Archive::packFolderTo(root(), &device);
    // Packing must report success exactly when every byte fits. One byte short must fail, so a
    // failed final write is noticed too.
    QCOMPARE(packed, limit >= whole.size());
    if (packed) {
        // tst_qzip's round trip: what went into the buffer reads back whole.
        device.close();
        device.open(QIODevice::ReadOnly);
        QZipReader reader(&device);
        QCOMPARE(reader.fileData("Watchfaces/w.pbw"), pseudoRandom(5000, 13));
        // Four entries: Images/, Watchfaces/, Loomcase.db and Watchfaces/w.pbw.
        QCOMPARE(reader.count(), 4);
    }
}

// QTEST_MAIN makes the application object and runs the private slots. The moc include is needed
// because this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(TestArchive)
#include "tst_archive.moc"
