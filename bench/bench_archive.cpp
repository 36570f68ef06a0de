// Packs and unpacks a synthetic working folder of 1,000 records beside
// Info-ZIP and the zlib floor, and prints times, ratios and peak memory; then
// unpacks an archive whose 40 entries of 100 MiB overlap on one stream, and
// one whose single package of 1 GiB of zeros deflates to about 1 MiB, beside
// unzip, with the peak memory of that unpacking.
//
//   bench_archive [records [folder]]   (default 1000; Linux, needs zip and unzip)
//
// With "folder" only the synthetic folder is packed and unpacked.
#include "archive.h"
#include "benchmemory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

quint32 state = 12345;

QByteArray noise(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = char(state >> 24);
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A picture like a watchface screenshot: flat areas, text and a noisy patch.
QByteArray picture(int n)
{
    QImage image(144, 168, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(n % 360, 120, 200));
    QPainter painter(&image);
    painter.drawText(10, 80, QStringLiteral("Face %1").arg(n));
    painter.end();
    const QByteArray patch = noise(60 * 60 * 4);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            image.setPixel(40 + x, 90 + y, qRgb(uchar(patch[(y * 60 + x) * 4]), uchar(patch[(y * 60 + x) * 4 + 1]), 90));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

qint64 folderBytes(const QString &root, qint64 *largest, int *files)
{
    qint64 total = 0;
    *largest = 0;
    *files = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
        *largest = qMax(*largest, it.fileInfo().size());
        ++*files;
    }
    return total;
}

double bestOf(int runs, const std::function<void()> &prepare, const std::function<bool()> &work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        if (!work()) {
            std::fprintf(stderr, "bench_archive: a run failed\n");
            std::exit(1);
        }
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

bool floorPass(const QString &root)
{
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray data = f.readAll();
        z_stream zs = {};
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(int(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        zs.avail_in = uInt(data.size());
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = deflate(&zs, Z_FINISH);
        deflateEnd(&zs);
        if (rc != Z_STREAM_END)
            return false;
    }
    return true;
}

// The raw deflate stream of `size` zero bytes at the default level, made
// from a buffer of 1 MiB, and the CRC-32 of those bytes.
QByteArray deflatedZeros(qint64 size, quint32 *crc)
{
    const QByteArray zeros(1 << 20, '\0');
    QByteArray piece(1 << 20, Qt::Uninitialized);
    QByteArray stream;
    uLong sum = crc32(0, nullptr, 0);
    z_stream zs = {};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    qint64 left = size;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0 && left > 0) {
            const uInt n = uInt(qMin<qint64>(left, zeros.size()));
            sum = crc32(sum, reinterpret_cast<const Bytef *>(zeros.constData()), n);
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            zs.avail_in = n;
            left -= n;
        }
        zs.next_out = reinterpret_cast<Bytef *>(piece.data());
        zs.avail_out = uInt(piece.size());
        rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        stream.append(piece.constData(), piece.size() - int(zs.avail_out));
    }
    deflateEnd(&zs);
    *crc = quint32(sum);
    return stream;
}

// `count` central-directory entries named `stem` + index + `suffix`, all
// pointing at the one local header and raw deflate stream of `size` zero
// bytes: with more than one, a small archive that claims count x size bytes.
QByteArray zerosArchive(int count, qint64 size, const QByteArray &stem, const QByteArray &suffix)
{
    quint32 crc = 0;
    const QByteArray stream = deflatedZeros(size, &crc);

    QByteArray out;
    QDataStream zip(&out, QIODevice::WriteOnly);
    zip.setByteOrder(QDataStream::LittleEndian);
    const auto header = [&](const QByteArray &name, bool central) {
        zip << quint32(central ? 0x02014b50 : 0x04034b50);
        if (central)
            zip << quint16(0x0314);
        zip << quint16(20) << quint16(0x0800) << quint16(8) << quint32(0) << crc << quint32(stream.size())
            << quint32(size) << quint16(name.size()) << quint16(0);
        // Comment, disk and internal attributes, the Unix mode, the offset.
        if (central)
            zip << quint16(0) << quint16(0) << quint16(0) << quint32(0100644u << 16) << quint32(0);
        zip.writeRawData(name.constData(), name.size());
    };
    header(stem + "0" + suffix, false);
    zip.writeRawData(stream.constData(), stream.size());
    const quint32 directoryStart = quint32(out.size());
    for (int i = 0; i < count; ++i)
        header(stem + QByteArray::number(i) + suffix, true);
    const quint32 directorySize = quint32(out.size()) - directoryStart;
    zip << quint32(0x06054b50) << quint32(0) << quint16(count) << quint16(count) << directorySize << directoryStart
        << quint16(0);
    return out;
}

bool run(const QString &program, const QStringList &arguments, const QString &directory)
{
    QProcess p;
    p.setWorkingDirectory(directory);
    p.start(program, arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Run in a child process of its own, so that the peak belongs to this one
// unpacking and not to what the benchmark allocated and freed before. Prints
// the resident memory before the call and the peak during it (KiB) and the
// time it took (ms).
int measureUnpack(const QString &archive, const QString &root)
{
    const qint64 before = BenchMemory::statusKiB("VmRSS:");
    BenchMemory::resetPeak();
    QElapsedTimer t;
    t.start();
    const bool unpacked = Archive::unpackArchive(archive, root);
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%lld %lld %f\n", before, BenchMemory::statusKiB("VmHWM:"), ms);
    return unpacked ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--measure-unpack") == 0) {
        QCoreApplication app(argc, argv);
        return measureUnpack(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const bool folderOnly = argc > 2 && qstrcmp(argv[2], "folder") == 0;
    QTemporaryDir scratch;
    const QString root = scratch.path() + "/Loomcase/";
    QDir().mkpath(root + "Images");
    QDir().mkpath(root + "Watchfaces");
    writeFile(root + "Loomcase.db", noise(200 * 1024));
    for (int n = 0; n < records; ++n) {
        const QString name = QStringLiteral("face-%1").arg(n, 4, 10, QLatin1Char('0'));
        state = state * 1664525u + 1013904223u;
        const int size = 20 * 1024 + int((state >> 8) % (70 * 1024));
        writeFile(root + "Images/" + name + ".png", picture(n));
        writeFile(root + "Watchfaces/" + name + ".pbw", noise(size));
    }
    qint64 largest = 0;
    int files = 0;
    const qint64 total = folderBytes(root, &largest, &files);

    const QString ours = scratch.path() + "/ours.lcv";
    const QString theirs = scratch.path() + "/infozip.zip";
    const QString outOurs = scratch.path() + "/out-ours/";
    const QString outTheirs = scratch.path() + "/out-unzip/";
    const auto nothing = [] {};
    const int runs = 3;

    const double floorMs = bestOf(runs, nothing, [&] { return floorPass(root); });
    // Both write a new file: the earlier archive goes beforehand, outside the
    // time. Replacing it frees 64 MiB, which on a file system mounted with
    // "discard" takes some 50 ms more in the rename for the packing alone.
    const double packMs = bestOf(runs, [&] { QFile::remove(ours); },
                                 [&] { return Archive::packFolder(root, ours); });
    const double zipMs = bestOf(runs, [&] { QFile::remove(theirs); },
                                [&] { return run("zip", {"-qr", theirs, "."}, root); });
    const double unpackMs = bestOf(runs, [&] { QDir(outOurs).removeRecursively(); QDir().mkpath(outOurs); },
                                   [&] { Archive::unpackArchive(ours, outOurs); return QFileInfo::exists(outOurs + "Loomcase.db"); });
    const double unzipMs = bestOf(runs, [&] { QDir(outTheirs).removeRecursively(); QDir().mkpath(outTheirs); },
                                  [&] { return run("unzip", {"-q", ours, "-d", outTheirs}, scratch.path()); });
    // Unpacks an archive of `count` entries of `size` bytes over one stream
    // and says how long it took and what it wrote.
    const auto overlapCase = [&](int count, qint64 size) {
        const QString bomb = scratch.path() + "/overlapping.lcv";
        const QString outBomb = scratch.path() + "/out-overlapping/";
        writeFile(bomb, zerosArchive(count, size, "Images/bomb-", ".png"));
        QStringList refused;
        const double ms = bestOf(runs, [&] { QDir(outBomb).removeRecursively(); QDir().mkpath(outBomb); refused.clear(); },
                                 [&] { return !Archive::unpackArchive(bomb, outBomb, -1, &refused); });
        qint64 largestWritten = 0;
        int filesWritten = 0;
        const qint64 written = folderBytes(outBomb, &largestWritten, &filesWritten);
        return QStringLiteral("%1 ms  (%2 x %3 MiB over one stream, archive %4 KiB; goal < 1000 ms): %5 files, %6 "
                              "bytes written, %7 refused\n")
            .arg(ms).arg(count).arg(size >> 20).arg(QFileInfo(bomb).size() / 1024).arg(filesWritten).arg(written)
            .arg(refused.size());
    };
    // What a start adds to its unpacking to have the restored files on disk
    // before its marker goes: one syncfs of the folder's file system, or a
    // sync of every file and folder. Each run syncs everything first, so the
    // time is that of this unpacking's own writes.
    const auto unpackDirty = [&] {
        QDir(outOurs).removeRecursively();
        QDir().mkpath(outOurs);
        ::sync();
        Archive::unpackArchive(ours, outOurs);
    };
    const double syncfsMs = bestOf(runs, unpackDirty, [&] {
        const int fd = ::open(QFile::encodeName(outOurs).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::syncfs(fd) == 0;
        return ::close(fd) == 0 && synced;
    });
    const double perFileMs = bestOf(runs, unpackDirty, [&] {
        QStringList paths{outOurs, outOurs + "Images", outOurs + "Watchfaces"};
        QDirIterator it(outOurs, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.prepend(it.next());
        for (const QString &path : paths) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0)
                return false;
        }
        return true;
    });
    // What the start does: syncfs, then each file for what it met.
    const double startMs = bestOf(runs, unpackDirty, [&] { return Archive::syncUnpacked(outOurs); });
    qint64 unpackedLargest = 0;
    int unpackedFiles = 0;
    const qint64 unpackedTotal = folderBytes(outOurs, &unpackedLargest, &unpackedFiles);

    const qint64 rssBefore = BenchMemory::statusKiB("VmRSS:");
    BenchMemory::resetPeak();
    const bool packed = Archive::packFolder(root, ours);
    const qint64 peak = BenchMemory::statusKiB("VmHWM:");
    const qint64 goalKiB = (2 * largest) / 1024 + 40 * 1024;
    QTextStream out(stdout);
    out << "folder: " << files << " files, " << total / (1024.0 * 1024.0) << " MiB, largest " << largest / 1024
        << " KiB; archive " << QFileInfo(ours).size() / (1024.0 * 1024.0) << " MiB\n";
    out << "unpacked: " << unpackedFiles << " files, " << unpackedTotal << " bytes (folder " << total << ")\n";
    out << "floor (read + deflate)  " << floorMs << " ms\n";
    out << "pack                    " << packMs << " ms  = " << packMs / floorMs << " x floor\n";
    out << "zip -qr                 " << zipMs << " ms  ; pack / zip = " << packMs / zipMs << " (goal <= 1.1)\n";
    out << "unpack                  " << unpackMs << " ms\n";
    out << "then syncfs             " << syncfsMs << " ms\n";
    out << "then a sync of each     " << perFileMs << " ms\n";
    out << "then both, as a start   " << startMs << " ms\n";
    out << "unzip -q                " << unzipMs << " ms  ; unpack / unzip = " << unpackMs / unzipMs
        << " (goal <= 0.5)\n";
    out << "peak memory while packing " << peak / 1024.0 << " MiB (RSS before " << rssBefore / 1024.0
        << " MiB); goal 2 x largest + 40 MiB = " << goalKiB / 1024.0 << " MiB" << (packed ? "" : "  PACK FAILED")
        << "\n";
    out.flush();
    if (folderOnly)
        return packed ? 0 : 1;

    // After the memory figure, which their buffers would otherwise raise.
    const QString fortyOverlapping = overlapCase(40, qint64(100) << 20);
    const QString allOverlapping = overlapCase(65535, qint64(1) << 20);

    // One package of 1 GiB of zeros, about 1 MiB deflated: its unpacking in a
    // child process that measures itself, and unzip on the same archive.
    const qint64 largeSize = qint64(1) << 30;
    const QString large = scratch.path() + "/large.lcv";
    const QString outLarge = scratch.path() + "/out-large/";
    const QString largeFile = outLarge + "Watchfaces/zeros-0.pbw";
    writeFile(large, zerosArchive(1, largeSize, "Watchfaces/zeros-", ".pbw"));
    const auto clearLarge = [&] { QDir(outLarge).removeRecursively(); QDir().mkpath(outLarge); };
    double largeMs = 1e30;
    qint64 largeBaseline = 0;
    qint64 largeAbove = 0;
    const double largeChildMs = bestOf(runs, clearLarge, [&] {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--measure-unpack", large, outLarge});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return false;
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3)
            return false;
        largeBaseline = figures.at(0).toLongLong();
        largeAbove = qMax(largeAbove, figures.at(1).toLongLong() - largeBaseline);
        largeMs = std::min(largeMs, figures.at(2).toDouble());
        return QFileInfo(largeFile).size() == largeSize;
    });
    const double largeUnzipMs = bestOf(runs, clearLarge, [&] {
        return run("unzip", {"-q", large, "-d", outLarge}, scratch.path()) && QFileInfo(largeFile).size() == largeSize;
    });
    QDir(outLarge).removeRecursively();

    out << "overlapping entries     " << fortyOverlapping;
    out << "overlapping entries     " << allOverlapping;
    out << "1 GiB package           " << largeMs << " ms  (the child process " << largeChildMs << " ms; archive "
        << QFileInfo(large).size() / 1024 << " KiB)\n";
    out << "unzip -q of it          " << largeUnzipMs << " ms  ; unpack / unzip = " << largeMs / largeUnzipMs
        << " (goal <= 1)\n";
    out << "peak memory while unpacking it " << largeAbove / 1024.0 << " MiB above the " << largeBaseline / 1024.0
        << " MiB before the call (goal < 64 MiB)\n";
    return packed ? 0 : 1;
}
