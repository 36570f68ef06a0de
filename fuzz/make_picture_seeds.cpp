// Writes a small picture of every format the picture measure reads into the
// folder given, as seeds for fuzz_picturesize: Qt's writers where there are
// any, files built by hand for the rest.
#include "hugepictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <zlib.h>

#include <cstdio>

namespace {

// Big-endian four bytes, most significant first: 12 gives 00 00 00 0C, as PNG and MNG store
// lengths and sizes.
QByteArray be32(quint32 v)
{
    QByteArray b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b.append(char(v >> shift));
    return b;
}

// One PNG-style chunk: the length of the data alone, then type and data, then the CRC-32 of type
// plus data; an empty MEND chunk comes to 12 bytes.
QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body
           + be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

QByteArray written(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        std::fprintf(stderr, "make_picture_seeds: cannot write %s\n", format);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_seeds FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    // A 12 by 9 picture with an opaque red block and a half-transparent blue one, so formats with
    // and without alpha both get varied pixels.
    QImage image(12, 9, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 6, 3, Qt::red);
    painter.fillRect(4, 4, 6, 4, QColor(0, 0, 255, 128));
    painter.end();

    QList<QPair<QString, QByteArray>> seeds;
    for (const char *format : {"png", "jpeg", "bmp", "pbm", "pgm", "ppm", "xbm", "xpm", "ico", "tiff", "wbmp", "webp", "icns"})
        seeds.append({QString::fromLatin1(format), written(image, format)});
    seeds.append({"progressive.jpeg", written(image, "jpeg", true)});
    seeds.append({"scans.jpeg", HugePictures::progressiveJpeg(QSize(16, 8), 12)});
    seeds.append({"big-icon.icns", written(image.scaled(256, 256), "icns")});
    seeds.append({"mono.icns", HugePictures::monoIcns(16)});
    seeds.append({"gif", HugePictures::gifOnScreen(QSize(4, 3), QSize(12, 9))});
    seeds.append({"png.ico", HugePictures::icoWrapping(written(image, "png"))});
    QByteArray cursor = written(image, "ico");
    // Byte 2 of an ICO header holds the resource type, 1 for icons; setting it to 2 makes the same
    // file read as a cursor.
    cursor[2] = 2;
    seeds.append({"cur", cursor});
    const QByteArray png = written(image, "png");
    // A minimal MNG: its signature, a header giving 12 by 9, a MAGN chunk, the PNG without its
    // 8-byte signature, and an empty end chunk.
    seeds.append({"mng", QByteArray("\x8aMNG\r\n\x1a\n", 8)
                             + chunk("MHDR", be32(12) + be32(9) + be32(1) + QByteArray(16, '\0'))
                             + chunk("MAGN", QByteArray("\0\x01\0\x01\x01\0\x02", 7)) + png.mid(8)
                             + chunk("MEND", QByteArray())});
    // An uncompressed TGA of 4 by 3 pixels at 3 bytes each, hence 36 bytes of pixels, followed by
    // a footer of two zero offsets and the signature string.
    QByteArray tga = QByteArray("\0\0\x02", 3) + QByteArray(9, '\0') + QByteArray("\x04\0\x03\0\x18\x20", 6);
    tga += QByteArray(3 * 4 * 3, '\x40') + QByteArray(8, '\0') + "TRUEVISION-XFILE" + QByteArray(".\0", 2);
    seeds.append({"tga", tga});

    for (const auto &seed : seeds) {
        QFile file(folder + QLatin1Char('/') + seed.first);
        // An empty seed counts as a failure too, so a format Qt could not write stops the program
        // with 1 instead of leaving an empty file.
        if (seed.second.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(seed.second) != seed.second.size()) {
            std::fprintf(stderr, "make_picture_seeds: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
