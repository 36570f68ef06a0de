// Hostile archives handed to DecompressTest: nothing may be written outside
// the working folder, no folder may be made, and no good file replaced by
// data that did not arrive intact. Also run under LANG=C.
#include "archive.h"
#include "testsupport.h"
#include "zipfixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace ZipFixture;

namespace {

// init writes these bytes over the database and a picture; rows expecting no change check that
// both survive unchanged.
const QByteArray goodDatabase = "the good database";
const QByteArray goodPicture = "the good picture";

// Repeats "watchface " and cuts to size, so deflatable(15) is "watchface watch"; the text
// compresses well, and a shorter result is always a prefix of a longer one.
QByteArray deflatable(int size)
{
    QByteArray out;
    while (out.size() < size)
        out += "watchface ";
    out.truncate(size);
    return out;
}

// Every name row stores the same short data, so the rows differ only in the entry's name.
Entry withName(const QByteArray &name)
{
    return unixFile(name, "evil data");
}

// A well-formed archive mixing deflated and stored files with a folder entry, which the truncation
// rows cut at several points.
QByteArray validArchive()
{
    QList<Entry> entries;
    entries << unixFile("Loomcase.db", deflatable(5000), true) << unixDir("Images/")
            << unixFile("Images/new.png", deflatable(3000), true) << unixFile("Watchfaces/w.pbw", "short");
    return build(entries);
}

} // namespace

// The typedef lets Q_DECLARE_METATYPE and addColumn name the map type, whose comma could not pass
// through the macro as a bare template argument.
typedef QMap<QString, QByteArray> Changes;
Q_DECLARE_METATYPE(Changes)

class TestArchiveHostile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void hostile_data();
    void hostile();
};

void TestArchiveHostile::init()
{
    TestSupport::clearDocuments();
    QDir().mkpath(root() + "Images");
    QDir().mkpath(root() + "Watchfaces");
    // Known good files exist before every row, so each row can check that no hostile entry
    // replaced them.
    QVERIFY(writeFile(TestSupport::databasePath(), goodDatabase));
    QVERIFY(writeFile(root() + "Images/good.png", goodPicture));
}

void TestArchiveHostile::hostile_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Changes>("changes");   // files expected to differ afterwards
    QTest::addColumn<QStringList>("named");  // when set, exactly the entries reported left out

    // none expects nothing under home to change; unchecked is empty, so the hostile() check of
    // reported names is skipped.
    const Changes none;
    const QStringList unchecked;
    // Used to build an absolute name that points into the test's own home folder.
    const QByteArray home = TestSupport::home().toUtf8();

    QTest::newRow("zip-slip ../") << build({withName("../evil.txt")}) << none << unchecked;
    QTest::newRow("zip-slip ../ onto the database") << build({withName("../Loomcase.db")}) << none << unchecked;
    QTest::newRow("zip-slip via Images/../..") << build({withName("Images/../../evil.txt")}) << none << unchecked;
    QTest::newRow("zip-slip ./../") << build({withName("./../evil.txt")}) << none << unchecked;
    QTest::newRow("zip-slip far") << build({withName("../../../../../../tmp/evil.txt")}) << none << unchecked;
    QTest::newRow("absolute name") << build({withName(home + "/evil.txt")}) << none << unchecked;
    QTest::newRow("absolute onto the database") << build({withName("/Loomcase.db")}) << none << unchecked;
    QTest::newRow("backslash slip") << build({withName("..\\evil.txt")}) << none << unchecked;
    QTest::newRow("backslash separator") << build({withName("Images\\good.png")}) << none << unchecked;
    QTest::newRow("drive letter") << build({withName("C:/evil.txt")}) << none << unchecked;
    QTest::newRow("empty name") << build({withName("")}) << none << unchecked;
    QTest::newRow("slash only") << build({withName("/")}) << none << unchecked;
    QTest::newRow("NUL in name") << build({withName(QByteArray("Images/a\0b.png", 14))}) << none << unchecked;
    QTest::newRow("hidden name") << build({withName(".unpacking")}) << none << unchecked;
    QTest::newRow("hidden name cleaned onto the database") << build({withName(".Loomcase.db")}) << none << unchecked;
    QTest::newRow("hidden folder cleaned into Images") << build({withName(".Images/good.png")}) << none << unchecked;
    // ".." and "." as the final part name the parent or the folder itself rather than a file.
    QTest::newRow("dot-dot as a name in Images") << build({withName("Images/..")}) << none << unchecked;
    QTest::newRow("dot as a name in Watchfaces") << build({withName("Watchfaces/.")}) << none << unchecked;
    QTest::newRow("backslash in a folder name") << build({withName("Images\\x/good.png")}) << none << unchecked;
    QTest::newRow("empty component") << build({withName("Images//good.png")}) << none << unchecked;
    // Only the folders made by init exist; a new subfolder must not be created, so neither entry
    // may land.
    QTest::newRow("deeper folder")
        << build({unixDir("Images/sub/"), withName("Images/sub/x.png")}) << none << unchecked;
    QTest::newRow("unknown folder") << build({withName("Other/x.png")}) << none << unchecked;
    QTest::newRow("folder entry typed as a file name") << build({unixDir("Images/evil")}) << none << unchecked;
    Entry link = withName("Images/link.png");
    // Unix mode bits sit in the upper 16 bits of the external attributes; 0120777 is the symbolic
    // link type with all permission bits.
    link.externalAttributes = 0120777u << 16;
    QTest::newRow("symbolic link entry") << build({link}) << none << unchecked;
    Entry foreignHost = withName("Images/good.png");
    // The host is kept in the upper byte of version made by; this row expects an entry from host
    // 19 to be refused.
    foreignHost.madeBy = 19 << 8;
    QTest::newRow("unsupported host") << build({foreignHost}) << none << unchecked;

    QTest::newRow("garbage") << QByteArray("this is not a ZIP archive at all") << none << unchecked;
    QTest::newRow("empty file") << QByteArray() << none << unchecked;
    QTest::newRow("local signature then garbage") << QByteArray("PK\x03\x04garbage", 11) << none << unchecked;
    // The end of central directory signature plus 18 zero bytes makes a bare 22-byte end record
    // with no directory behind it.
    QTest::newRow("end record only") << QByteArray("PK\x05\x06" + QByteArray(18, '\0')) << none << unchecked;
    const QByteArray valid = validArchive();
    // The end record is the archive's last 22 bytes, so dropping 5 cuts it short; dropping 60
    // reaches the central directory, and keeping 200 ends inside the file data.
    QTest::newRow("truncated in the end record") << valid.left(valid.size() - 5) << none << unchecked;
    QTest::newRow("truncated in the directory") << valid.left(valid.size() - 60) << none << unchecked;
    QTest::newRow("truncated in the data") << valid.left(200) << none << unchecked;
    QTest::newRow("first half of the database") << valid.left(valid.size() / 2) << none << unchecked;

    Entry huge = withName("Loomcase.db");
    // Just under 4 GiB declared for the nine bytes of "evil data", first stored and then deflated.
    huge.uncompressedSize = 0xfffffff0;
    QTest::newRow("lying size over 4 GiB stored") << build({huge}) << none << unchecked;
    huge.deflate = true;
    QTest::newRow("lying size over 4 GiB deflated") << build({huge}) << none << unchecked;
    Entry twoGiB = unixFile("Loomcase.db", deflatable(1000), true);
    // 0x80000000 is 2 GiB, one past the largest signed 32-bit value.
    twoGiB.uncompressedSize = 0x80000000;
    QTest::newRow("lying size 2 GiB") << build({twoGiB}) << none << unchecked;
    Entry bigCompressed = unixFile("Loomcase.db", deflatable(1000), true);
    bigCompressed.compressedSize = 0xffffffff;
    QTest::newRow("lying compressed size") << build({bigCompressed}) << none << unchecked;
    Entry pastEnd = unixFile("Loomcase.db", deflatable(1000), true);
    // Declares more compressed bytes than the whole archive holds.
    pastEnd.compressedSize = 100000;
    QTest::newRow("compressed size past the end") << build({pastEnd}) << none << unchecked;
    Entry tooSmall = unixFile("Loomcase.db", deflatable(100000), true);
    // 100000 bytes of data declared as 10, so inflating overruns the declared size almost at once.
    tooSmall.uncompressedSize = 10;
    QTest::newRow("inflates to more than declared") << build({tooSmall}) << none << unchecked;
    Entry tooBig = unixFile("Loomcase.db", deflatable(1000), true);
    tooBig.uncompressedSize = 5000;
    QTest::newRow("inflates to less than declared") << build({tooBig}) << none << unchecked;
    Entry storedShort = withName("Loomcase.db");
    storedShort.uncompressedSize = 500;
    QTest::newRow("stored shorter than declared") << build({storedShort}) << none << unchecked;
    Entry offsetOut = withName("Loomcase.db");
    // 0x7ffffff0 still fits a signed 32-bit int but lies far past the archive's end; 0xfffffff0
    // below turns negative if read as one.
    offsetOut.localOffset = 0x7ffffff0;
    QTest::newRow("local header past the end") << build({offsetOut}) << none << unchecked;
    Entry offsetNegative = withName("Loomcase.db");
    offsetNegative.localOffset = 0xfffffff0;
    QTest::newRow("local header offset beyond int") << build({offsetNegative}) << none << unchecked;
    Options farDirectory;
    // 0x90000000 is beyond the signed 32-bit range, like the offset above.
    farDirectory.directoryOffset = 0x90000000;
    QTest::newRow("directory offset beyond int") << build({withName("Loomcase.db")}, farDirectory) << none << unchecked;
    Options manyEntries;
    // The end record claims 65535 entries where only one exists, and that one real entry is still
    // expected to arrive.
    manyEntries.entryCount = 65535;
    QTest::newRow("entry count lies")
        << build({unixFile("Watchfaces/ok.pbw", "ok")}, manyEntries) << Changes{{"Watchfaces/ok.pbw", "ok"}}
        << unchecked;

    Entry badCrc = unixFile("Loomcase.db", deflatable(3000), true);
    // Flipping the low bit gives a CRC that cannot match the data.
    badCrc.crc = crc(deflatable(3000)) ^ 1;
    QTest::newRow("bad CRC over the database") << build({badCrc}) << none << unchecked;
    Entry badStoredCrc = unixFile("Images/good.png", "evil");
    badStoredCrc.crc = 0;
    QTest::newRow("bad CRC stored") << build({badStoredCrc}) << none << unchecked;
    Entry corrupt = unixFile("Loomcase.db", deflatable(3000), true);
    corrupt.body = rawDeflate(deflatable(3000));
    // One byte in the middle of the deflate stream is flipped with 0x55.
    corrupt.body[corrupt.body.size() / 2] = char(corrupt.body.at(corrupt.body.size() / 2) ^ 0x55);
    QTest::newRow("corrupt deflate stream") << build({corrupt}) << none << unchecked;
    Entry encrypted = withName("Loomcase.db");
    // Bit 0 of the general purpose flags marks an encrypted entry.
    encrypted.flags |= 1;
    QTest::newRow("encrypted") << build({encrypted}) << none << unchecked;
    Entry newer = withName("Loomcase.db");
    newer.versionNeeded = 45;
    QTest::newRow("needs version 4.5") << build({newer}) << none << unchecked;
    Entry bzip = withName("Loomcase.db");
    // Only the local header's method changes, so it disagrees with the central directory's record
    // of the entry.
    bzip.localMethod = 12;
    QTest::newRow("local header says bzip2") << build({bzip}) << none << unchecked;
    Entry stored = unixFile("Loomcase.db", deflatable(3000), true);
    stored.localMethod = 0;
    QTest::newRow("local header says stored") << build({stored}) << none << unchecked;

    // Larger than the pieces the data goes to the disk in, so that the
    // fault shows only after much of it has been written.
    const QByteArray large = deflatable(1 << 20);
    Entry lateBadCrc = unixFile("Loomcase.db", large, true);
    // Flipping the top CRC bit means the mismatch shows only after the whole 1 MiB has been
    // inflated and much of it written.
    lateBadCrc.crc = crc(large) ^ 0x80000000u;
    QTest::newRow("bad CRC at the end of a long stream, over the database")
        << build({lateBadCrc}) << none << QStringList{"Loomcase.db"};
    lateBadCrc.name = "Images/new.png";
    QTest::newRow("bad CRC at the end of a long stream, a new file")
        << build({lateBadCrc}) << none << QStringList{"Images/new.png"};
    // Over an existing picture, the good picture's content must survive even though most of the
    // bad data went to disk first.
    Entry lateBadStored = unixFile("Images/good.png", large);
    lateBadStored.crc = crc(large) ^ 1;
    QTest::newRow("bad CRC at the end of long stored data, over a picture")
        << build({lateBadStored}) << none << QStringList{"Images/good.png"};
    lateBadStored.name = "Watchfaces/new.pbw";
    QTest::newRow("bad CRC at the end of long stored data, a new file")
        << build({lateBadStored}) << none << QStringList{"Watchfaces/new.pbw"};
    // 2 MiB of text declared as 1 MiB with the CRC of its first 1 MiB; since deflatable(1 << 20)
    // is a prefix of deflatable(2 << 20), size and CRC agree up to the declared end and only the
    // extra data reveals the fault.
    Entry runsLong = unixFile("Loomcase.db", deflatable(2 << 20), true);
    runsLong.uncompressedSize = large.size();
    runsLong.crc = crc(large);
    QTest::newRow("long stream past its declared size, over the database")
        << build({runsLong}) << none << QStringList{"Loomcase.db"};
    runsLong.name = "Images/new.png";
    QTest::newRow("long stream past its declared size, a new file")
        << build({runsLong}) << none << QStringList{"Images/new.png"};
    Entry lateCorrupt = unixFile("Images/new.png", large, true);
    lateCorrupt.body = rawDeflate(large);
    // The third byte from the end is flipped, so the stream breaks after nearly all of it has
    // inflated.
    lateCorrupt.body[lateCorrupt.body.size() - 3] = char(lateCorrupt.body.at(lateCorrupt.body.size() - 3) ^ 0x55);
    QTest::newRow("long stream corrupt near its end, a new file")
        << build({lateCorrupt}) << none << QStringList{"Images/new.png"};

    // Found by fuzz_unpack: an entry with compressed size 0 made the reader
    // ask its device for zero bytes into a null buffer.
    QTest::newRow("fuzz: zero compressed size")
        << QByteArray::fromBase64(
               "UEsDBBQAAAAIACg/kF2Xegc5BwAAAMgAAAALAAAATG9vbWNhc2UuZGJLSUoZFhAAUEsDBExvb21jYXNlLmRikXugBgAAAEYAAAAMAAAASW1h"
               "MGVzL3gucG5neiAtIAAAUEsDBBQAAAAIACg/kF0AAAEAAgAAAAAAAAALAAAAV2F0Y2hmYWNlcy8DAFBLAQIUAxQAAAAIACg/kF2Xegc4BwAA"
               "AMgAAAALAAAAAAAAAAAAAACAAQAAAABMb29tY2FzZS5kYlBLAQK1AxQAAFdhdGNoZmFjZXMvUEsFBgAAAAADAAMALQAAAIsAAAAAAA==")
        << none << unchecked;
    // Two badly named entries and a bad-CRC database surround one good picture; only the picture
    // may appear, and the database keeps its good content.
    QTest::newRow("good entries beside hostile ones")
        << build({withName("../evil.txt"), unixFile("Images/new.png", deflatable(700), true), badCrc,
                  withName("/abs.txt")})
        << Changes{{"Images/new.png", deflatable(700)}} << unchecked;
    // Data "evil" under the CRC of "first", so this entry fails its check.
    Entry badDuplicate = unixFile("Watchfaces/d.pbw", "evil");
    badDuplicate.crc = crc("first");
    // The first copy arrives, and the second is reported as left out rather than replacing it.
    QTest::newRow("duplicate name, the second bad")
        << build({unixFile("Watchfaces/d.pbw", "first"), badDuplicate}) << Changes{{"Watchfaces/d.pbw", "first"}}
        << QStringList{"Watchfaces/d.pbw"};
    // Even valid data may not replace a file that an earlier entry of the same name delivered.
    QTest::newRow("duplicate name, each with its own data")
        << build({unixFile("Watchfaces/d.pbw", "first"), unixFile("Watchfaces/d.pbw", "other")})
        << Changes{{"Watchfaces/d.pbw", "first"}} << QStringList{"Watchfaces/d.pbw"};
    // Once the first entry of a name fails, the later one is refused as well; both are reported,
    // so the name appears twice.
    QTest::newRow("duplicate name, the first bad")
        << build({badDuplicate, unixFile("Watchfaces/d.pbw", "second")}) << none
        << QStringList{"Watchfaces/d.pbw", "Watchfaces/d.pbw"};
    QTest::newRow("duplicate name over the database")
        << build({unixFile("Loomcase.db", "first database"), unixFile("Loomcase.db", "second database", true)})
        << Changes{{"Loomcase.db", "first database"}} << QStringList{"Loomcase.db"};
    // ./Loomcase.db resolves to the same target, so it counts as a duplicate and is reported under
    // its name as stored in the archive.
    QTest::newRow("plain and ./ name for the database")
        << build({unixFile("Loomcase.db", "first database"), unixFile("./Loomcase.db", "second database")})
        << Changes{{"Loomcase.db", "first database"}} << QStringList{"./Loomcase.db"};
    QTest::newRow("./ and plain name for a new picture")
        << build({unixFile("./Images/n.png", "first"), unixFile("Images/n.png", "second", true)})
        << Changes{{"Images/n.png", "first"}} << QStringList{"Images/n.png"};
    // These are the UTF-8 bytes of é, so both entries decode to the same name with or without the
    // flag, and the first in either order wins.
    const QString cafe = QString::fromUtf8("Images/caf\xc3\xa9.png");
    QTest::newRow("one name with and without the UTF-8 flag")
        << build({unixFile("Images/caf\xc3\xa9.png", "flagged"), dosFile("Images/caf\xc3\xa9.png", "plain")})
        << Changes{{cafe, "flagged"}} << QStringList{cafe};
    QTest::newRow("one name without and with the UTF-8 flag")
        << build({dosFile("Images/caf\xc3\xa9.png", "plain"), unixFile("Images/caf\xc3\xa9.png", "flagged")})
        << Changes{{cafe, "plain"}} << QStringList{cafe};
    // Add and Image keep the user's file names as they are.
    QTest::newRow("leading dot in Images is a name")
        << build({unixFile("Images/.face.png", "dot")}) << Changes{{"Images/.face.png", "dot"}} << unchecked;
    // Inside Watchfaces a backslash belongs to the file name, unlike the top-level and folder-name
    // rows above, where it is refused.
    QTest::newRow("backslashes in Watchfaces are a name")
        << build({unixFile("Watchfaces/..\\..\\w.pbw", "back")}) << Changes{{"Watchfaces/..\\..\\w.pbw", "back"}}
        << unchecked;
    // The leading ./ is dropped, so the file lands as Images/dot.png.
    QTest::newRow("leading ./ is harmless")
        << build({unixFile("./Images/dot.png", "dot")}) << Changes{{"Images/dot.png", "dot"}} << unchecked;
    // Without the flag the name's bytes are still expected to be read as UTF-8.
    QTest::newRow("non-ASCII without the UTF-8 flag")
        << build({dosFile("Images/caf\xc3\xa9.png", "cafe")}) << Changes{{QString::fromUtf8("Images/café.png"), "cafe"}}
        << unchecked;
    QTest::newRow("non-ASCII with the UTF-8 flag")
        << build({unixFile("Images/\xe6\x99\x82.png", "clock")}) << Changes{{QString::fromUtf8("Images/時.png"), "clock"}}
        << unchecked;
}

void TestArchiveHostile::hostile()
{
    QFETCH(QByteArray, archive);
    QFETCH(Changes, changes);
    QFETCH(QStringList, named);
    QVERIFY(writeFile(archivePath(), archive));

    // Snapshot of every file under home before unpacking; expected is this snapshot with the row's
    // changes laid over it.
    QMap<QString, QByteArray> expected = tree(TestSupport::home());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        expected.insert("Documents/Loomcase/" + it.key(), it.value());

    QStringList undelivered;
    const bool complete = DecompressTest(archivePath(), &undelivered);
    // A complete result must report nothing undelivered; an incomplete one is checked for names
    // only when the row gives them.
    QVERIFY(!complete || undelivered.isEmpty());
    if (!named.isEmpty()) {
        // Rows that name entries expect an incomplete result and exactly those names, both sides
        // sorted so order does not matter.
        QVERIFY(!complete);
        undelivered.sort();
        named.sort();
        QCOMPARE(undelivered, named);
    }

    const QMap<QString, QByteArray> after = tree(TestSupport::home());
    // Comparing the keys first makes a failure show which paths were added or went missing before
    // any content differences.
    QCOMPARE(after.keys(), expected.keys());
    QCOMPARE(after, expected);
    // /tmp lies outside home and so outside the snapshot, so the far zip-slip row's target is
    // checked on its own.
    QVERIFY(!QFileInfo::exists("/tmp/evil.txt"));
}

QTEST_MAIN(TestArchiveHostile)
#include "tst_archive_hostile.moc"
