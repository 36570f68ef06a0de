// Feeds each input to DecompressTest as the library archive, inside a
// Documents location of its own, and aborts when the unpacking wrote anything
// outside the working folder, made a folder, or replaced a file with data that
// no entry of the input vouches for. fuzz/corpus holds seeds with entries
// that overlap; copy them into CORPUS first.
//
//   fuzz_unpack -dict=fuzz/zip.dict -max_len=65536 -max_total_time=600 CORPUS
#include "archive.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <private/qzipreader_p.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fuzzing HOME made once by LLVMFuzzerInitialize, and the Documents location Qt derives from
// it; every input is unpacked beneath them.
QString home;
QString docs;

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void fail(const char *what, const QString &path)
{
    std::fprintf(stderr, "fuzz_unpack: %s: %s\n", what, qPrintable(path));
    std::abort();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Seed contents written before each run; a file still holding them byte for byte counts as
// untouched and needs no entry's CRC.
const QByteArray goodDatabase = "the good database";
const QByteArray goodPicture = "the good picture";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/tloom-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    setenv("HOME", tmpl, 1);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        unsetenv(name);
    home = QString::fromLocal8Bit(tmpl);
    QDir().mkpath(home + "/Documents");
    docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Aborts unless Qt resolves Documents to the fresh HOME's own folder, since every later path
    // and every escape check relies on docs lying inside home.
    if (docs != home + "/Documents")
        fail("Documents location outside the fuzzing HOME", docs);
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Wipes the whole HOME, Documents included, so each input starts from the same tree: the
    // working folder, its two sub-folders, one database, one picture and the archive.
    QDir(home).removeRecursively();
    const QString work = docs + "/Loomcase/";
    QDir().mkpath(work + "Images");
    QDir().mkpath(work + "Watchfaces");
    writeFile(work + "Loomcase.db", goodDatabase);
    writeFile(work + "Images/good.png", goodPicture);
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString archive = docs + "/Loomcase.lcv";
    writeFile(archive, input);

    // A true result claims every entry was delivered, so any name in the undelivered list
    // contradicts it.
    QStringList undelivered;
    if (DecompressTest(archive, &undelivered) && !undelivered.isEmpty())
        fail("complete, yet entries left out", undelivered.join(QLatin1Char(' ')));

    // CRC-32s of the entries as Qt's reader lists them; a file that is not an untouched seed
    // passes only if its data has one of these.
    QSet<uint> vouched;
    {
        QZipReader reader(archive);
        for (const QZipReader::FileInfo &info : reader.fileInfoList())
            vouched.insert(info.crc);
    }
    // The only folders allowed to exist afterwards: Documents, the working folder, Images and
    // Watchfaces.
    const QSet<QString> folders = {docs, docs + "/Loomcase", docs + "/Loomcase/Images", docs + "/Loomcase/Watchfaces"};
    // Walks HOME including hidden and system entries, so a dot file or a device node left behind
    // is seen too.
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (path == archive)
            continue;
        // A link is refused wherever it lies, and before the folder test, because isDir follows
        // links.
        if (info.isSymLink())
            fail("link made", path);
        if (info.isDir()) {
            if (!folders.contains(path))
                fail("folder made", path);
            continue;
        }
        // Files may lie only in the three working folders; Documents itself may hold nothing but
        // the archive, which was skipped above.
        if (!folders.contains(info.path()) || info.path() == docs)
            fail("file outside the working folder", path);
        // Inside Images and Watchfaces such names are the user's own.
        if (info.path() == docs + "/Loomcase"
            && (info.fileName().startsWith(QLatin1Char('.')) || info.fileName().contains(QLatin1Char('\\'))))
            fail("hidden or backslashed file made in the working folder", path);
        const QByteArray contents = readFile(path);
        const bool wasGood = (path == work + "Loomcase.db" && contents == goodDatabase)
                             || (path == work + "Images/good.png" && contents == goodPicture);
        if (!wasGood) {
            // crc32(0, nullptr, 0) gives zlib's initial value, so this is the plain CRC-32 that
            // ZIP headers record.
            const uint crc = uint(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(contents.constData()),
                                        uInt(contents.size())));
            if (!vouched.contains(crc))
                fail("file whose data no entry vouches for", path);
        }
    }
    return 0;
}
