/*
 * Tests PictureSize::measure, which reads a picture's header from a device and fills a Bound with
 * a format and the size a decoder would need. Helpers in the anonymous namespace build small files
 * byte by byte or have QImageWriter write them. measureBytes runs measure from a device left
 * partway in and requires it to end at position 0. Four data-driven slots then check four kinds of
 * input. Decodable files must be bounded exactly by what QImageReader decodes, and MNG bounds must
 * add up the images libmng holds. Headers claiming far more than the file holds must be measured
 * as declared, and broken or oversized input must be refused.
 */
#include "hugepictures.h"
#include "picturesize.h"

#include "hugepictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

namespace {

// Little-endian 16-bit value, low byte first. The wider helpers below are built from this and
// be16, so le32(0x01020304) gives the bytes 04 03 02 01.
QByteArray le16(quint16 v) { return QByteArray(1, char(v & 0xff)) + char(v >> 8); }
QByteArray le32(quint32 v) { return le16(quint16(v)) + le16(quint16(v >> 16)); }
// Three little-endian bytes: the low 16 bits through le16, then bits 16 to 23. Higher bits are
// dropped, which suits the 24-bit fields of WebP's VP8X and ANMF chunks.
QByteArray le24(quint32 v) { return le16(quint16(v)).append(char(v >> 16 & 0xff)); }
// Big-endian, high byte first, the order PNG, MNG, ICNS and JPEG use for their integers.
QByteArray be16(quint16 v) { return QByteArray(1, char(v >> 8)) + char(v & 0xff); }
QByteArray be32(quint32 v) { return be16(quint16(v >> 16)) + be16(quint16(v)); }

// A chunk of the PNG family (PNG, MNG) with its CRC, which libmng checks.
QByteArray chunk(const char *type, const QByteArray &data)
{
    // The CRC covers type and data only, and the 4-byte length in front counts the data alone. An
    // empty chunk such as IEND or MEND is therefore 12 bytes in all.
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body
           + be32(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// The length is given explicitly because the literal is binary. mng() and several rows strip
// exactly these 8 bytes with mid(8) to reuse a PNG's chunks.
const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

QByteArray pngHeader(quint32 w, quint32 h)
{
    // A PNG of header only, with no pixel data, so it can be measured but not decoded. It is
    // always 45 bytes: 8 of signature, 25 of IHDR chunk and 12 of IEND. The ICO and ICNS rows use
    // that figure as entry length and offset.
    return PngSignature + chunk("IHDR", be32(w) + be32(h) + QByteArray("\x08\x06\0\0\0", 5)) + chunk("IEND", QByteArray());
}

// A picture that is not uniform, so no writer can take a shortcut.
QImage sample(int w, int h)
{
    // Both rectangles are sized from w and h, so the picture stays non-uniform at every size the
    // rows ask for, from 8 x 8 up to 256 x 256.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h / 3, Qt::red);
    painter.fillRect(w / 3, h / 2, w / 2, h / 3, QColor(0, 0, 255, 128));
    return image;
}

QByteArray written(const QImage &image, const char *format)
{
    // The writer fills bytes through the QBuffer. On failure only a warning is printed and
    // whatever was written, possibly nothing, is returned, which decodable catches with its
    // non-empty check.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qWarning() << "cannot write" << format << writer.errorString();
    return bytes;
}

// An icon file whose entries are PNG pictures, as current icon tools write
// them; Qt's own writer writes BMP entries only.
QByteArray writtenIco(const QList<QImage> &images)
{
    // The 6-byte header: reserved 0, type 1 for an icon, then the entry count. A type of 2 would
    // make a cursor, as the cur row sets.
    QByteArray directory = le16(0) + le16(1) + le16(quint16(images.size()));
    QByteArray data;
    // Pictures begin after the header and one 16-byte entry each; for three images that is 6 + 48
    // = 54.
    const int start = 6 + 16 * images.size();
    for (const QImage &image : images) {
        const QByteArray png = written(image, "png");
        // Width and height are cut to their low byte, so 256 is stored as 0. Then come a zero
        // colour count and reserved byte, 1 plane, 32 bits, the PNG's length and its offset. The
        // offset is taken before this PNG is appended to data.
        directory += char(image.width() & 0xff) + QByteArray(1, char(image.height() & 0xff)) + QByteArray(2, '\0') + le16(1)
                     + le16(32) + le32(quint32(png.size())) + le32(quint32(start + data.size()));
        data += png;
    }
    // Directory first, then the pictures in the order their offsets were computed.
    return directory + data;
}

// A GIF of one 1 x 1 frame at (left, top) on a screen of w x h.
QByteArray gif(quint16 w, quint16 h, quint16 left, quint16 top, quint16 frameW = 1, quint16 frameH = 1)
{
    // The frame's position and size go in the image descriptor after ',', and the screen size goes
    // in the screen descriptor, so the two can disagree as the lying rows need.
    return "GIF89a" + le16(w) + le16(h) + QByteArray("\x80\0\0\xff\xff\xff\0\0\0", 9) + ',' + le16(left) + le16(top)
           + le16(frameW) + le16(frameH) + QByteArray("\0\x02\x02\x44\x01\0;", 8);
}

QByteArray tga(quint16 w, quint16 h, bool pixels = true, bool footer = true)
{
    // An 18-byte header with the width at offset 12 and the height at 14. Rows that add an image
    // id or a colour map patch these bytes after the call.
    QByteArray bytes = QByteArray("\0\0\x02", 3) + QByteArray(9, '\0') + le16(w) + le16(h) + QByteArray("\x18\x20", 2);
    // Pixels take 3 bytes each. Leaving them out lets lying rows declare up to 65535 x 65535
    // without building gigabytes.
    if (pixels)
        bytes += QByteArray(3 * w * h, '\x40');
    // The 26-byte footer: 8 zero bytes, the signature and its terminator. The refused rows show a
    // TGA lacking it is turned down even when named by suffix.
    if (footer)
        bytes += QByteArray(8, '\0') + "TRUEVISION-XFILE" + QByteArray(".\0", 2);
    return bytes;
}

QByteArray mngHeader(quint32 w, quint32 h)
{
    // MHDR holds frame width and height, then be32(1) and 16 zero bytes for the remaining fields.
    return QByteArray("\x8aMNG\r\n\x1a\n", 8) + chunk("MHDR", be32(w) + be32(h) + be32(1) + QByteArray(16, '\0'));
}

// An MNG of one embedded PNG on a frame of w x h.
QByteArray mng(quint32 w, quint32 h, const QByteArray &png)
{
    // mid(8) drops the PNG signature, so its IHDR, data and IEND chunks sit inside the MNG stream
    // before a 12-byte MEND.
    return mngHeader(w, h) + png.mid(8) + chunk("MEND", QByteArray());
}

QByteArray bmp(qint32 w, qint32 h)
{
    // A 14-byte file header left zero after "BM", then a 40-byte info header: size, width, height,
    // 1 plane, 24 bits and 24 zero bytes. No pixels follow, and a negative h stands for top-down
    // rows.
    return "BM" + QByteArray(12, '\0') + le32(40) + le32(quint32(w)) + le32(quint32(h)) + le16(1) + le16(24)
           + QByteArray(24, '\0');
}

// A little-endian TIFF whose first directory holds these SHORT/LONG tags.
QByteArray tiff(const QList<QPair<quint16, quint32>> &tags)
{
    // "II*" and then the first directory's offset, 8, which points right after the header; the tag
    // count follows.
    QByteArray bytes = QByteArray("II*\0", 4) + le32(8) + le16(quint16(tags.size()));
    // Each entry is 12 bytes: tag, type 4 (LONG), count 1 and value. Entry k therefore starts at
    // 10 + 12k, which the LONG8 row patches.
    for (const auto &tag : tags)
        bytes += le16(tag.first) + le16(4) + le32(1) + le32(tag.second);
    // A zero next-directory offset ends the chain after this one directory.
    return bytes + le32(0);
}

// The RIFF size counts "WEBP" and the chunks, not the 8 bytes of "RIFF" and the size itself.
QByteArray riff(const QByteArray &chunks) { return "RIFF" + le32(quint32(4 + chunks.size())) + "WEBP" + chunks; }
QByteArray webpChunk(const char *type, const QByteArray &data)
{
    // Data of odd length gets one pad byte, while the stored size stays the unpadded one.
    return QByteArray(type, 4) + le32(quint32(data.size())) + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}
// The canvas is stored as width - 1 and height - 1 in 24 bits each, so 16777216 writes the largest
// value, 0xffffff. The first payload byte, at file offset 20 after the 12-byte RIFF header and
// 8-byte chunk header, is the flag byte the extended row clears.
QByteArray vp8x(quint32 w, quint32 h) { return webpChunk("VP8X", QByteArray("\x02\0\0\0", 4) + le24(w - 1) + le24(h - 1)); }

// A lossless WebP by Qt (a plain VP8L file), its bitstream chunk, and that
// bitstream as the one frame of an animation on a larger canvas.
QByteArray losslessWebp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    // Quality 100 makes Qt's WebP writer encode losslessly, giving the plain VP8L file named
    // above.
    writer.setQuality(100);
    writer.write(image);
    return bytes;
}

QByteArray animatedWebp(const QImage &image, quint32 w, quint32 h, quint32 left, quint32 top)
{
    // mid(12) drops the RIFF header and leaves the VP8L chunk as the frame's bitstream.
    const QByteArray bitstream = losslessWebp(image).mid(12);
    // ANIM takes 6 zero bytes. ANMF stores the offset halved, so an odd left or top loses 1. Then
    // come frame width and height minus 1, a duration of 100 and a zero flag byte before the
    // bitstream.
    return riff(vp8x(w, h) + webpChunk("ANIM", QByteArray(6, '\0'))
                + webpChunk("ANMF", le24(left / 2) + le24(top / 2) + le24(quint32(image.width() - 1))
                                        + le24(quint32(image.height() - 1)) + le24(100) + QByteArray(1, '\0') + bitstream));
}

QByteArray icns(const QList<QPair<QByteArray, QByteArray>> &elements)
{
    QByteArray body;
    // Each element's length counts its own 8-byte header, and the file length counts the 8-byte
    // "icns" header as well.
    for (const auto &e : elements)
        body += e.first + be32(quint32(8 + e.second.size())) + e.second;
    return "icns" + be32(quint32(8 + body.size())) + body;
}

// Every image the handler for `format` decodes from `bytes`, as one size
// holding them all.
QSize decodedSize(const QByteArray &bytes, const QByteArray &format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // With auto-detection off, the reader uses exactly the format the bound named. A wrong format
    // then decodes nothing instead of falling back to another handler.
    reader.setAutoDetectImageFormat(false);
    QSize size;
    // The cap of 16 keeps the loop finite for a reader that keeps yielding images.
    for (int i = 0; i < 16; ++i) {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        // The result is the smallest size that holds every image, not their sum: 16 x 16, 48 x 20
        // and 24 x 64 give 48 x 64.
        size = size.expandedTo(image.size());
        // An animating reader advances on read() alone, so this exit is only for a reader that can
        // neither jump nor animate. Otherwise the loop ends on the first null image.
        if (!reader.jumpToNextImage() && !reader.supportsAnimation())
            break;
    }
    return size;
}

bool measureBytes(const QByteArray &bytes, const QByteArray &suffix, PictureSize::Bound *bound)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Starting at 5, or at the end of a shorter input, checks that measure does not rely on the
    // device being at its start.
    buffer.seek(qMin<qint64>(5, bytes.size()));
    const bool measured = PictureSize::measure(&buffer, suffix, bound);
    // Measure must leave the device at 0 whatever position it was given, so a measure that merely
    // restored position 5 fails as well.
    if (buffer.pos() != 0)
        qWarning() << "measure left the device at" << buffer.pos();
    // Success and a rewound device are both required; an empty buffer starts at 0.
    return measured && buffer.pos() == 0;
}

} // namespace

// QtTest runs each slot once per row that its _data partner adds, and the slot fetches the columns
// by name.
class TestPictureSize : public QObject
{
    Q_OBJECT

private slots:
    void decodable_data();
    void decodable();
    void mngKeepsEveryImage_data();
    void mngKeepsEveryImage();
    void lying_data();
    void lying();
    void refused_data();
    void refused();
};

// Pictures Qt writes, or small ones built by hand where it writes none: the
// bound must be exactly what the handler then decodes.
void TestPictureSize::decodable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<QByteArray>("format");

    // 37 x 21 is odd both ways, so neither side is a multiple of 2, 8 or 16.
    const QImage image = sample(37, 21);
    // An empty suffix leaves the format to the content, and the format column is what the bound
    // must name.
    for (const char *format : {"png", "jpeg", "bmp", "pbm", "pgm", "ppm", "xbm", "xpm", "tiff", "wbmp", "webp"})
        QTest::newRow(format) << written(image, format) << QByteArray() << QByteArray(format);
    QTest::newRow("ico") << written(image, "ico") << QByteArray() << QByteArray("ico");
    QByteArray cursor = written(image, "ico");
    // Byte 2 is the low byte of the ICO header's type field, and 2 turns the icon into a cursor
    // file with the same entries.
    cursor[2] = 2;
    QTest::newRow("cur") << cursor << QByteArray() << QByteArray("cur");
    // Entries of three different sizes, whose union the bound must equal: 48 x 64.
    QTest::newRow("ico entries of several sizes") << writtenIco({sample(16, 16), sample(48, 20), sample(24, 64)})
                                                  << QByteArray() << QByteArray("ico");
    QTest::newRow("icns") << written(sample(32, 32), "icns") << QByteArray() << QByteArray("icns");
    QTest::newRow("icns of a large picture") << written(sample(256, 256), "icns") << QByteArray() << QByteArray("icns");
    QTest::newRow("webp lossless") << losslessWebp(image) << QByteArray() << QByteArray("webp");
    QTest::newRow("webp extended") << [&] {
        QByteArray bytes = losslessWebp(image);
        // The VP8L chunk, found after the 12-byte RIFF header, is placed behind a VP8X chunk of
        // the same 37 x 21 canvas.
        bytes = riff(vp8x(37, 21) + bytes.mid(12));
        bytes[20] = 0; // no animation
        return bytes;
    }() << QByteArray() << QByteArray("webp");
    // A 37 x 21 frame at (4, 2) on a 50 x 30 canvas. It fits inside, since 4 + 37 = 41 and 2 + 21
    // = 23.
    QTest::newRow("webp animation") << animatedWebp(image, 50, 30, 4, 2) << QByteArray() << QByteArray("webp");
    QTest::newRow("jpeg with bytes between its markers") << [&] {
        const QByteArray jpeg = written(image, "jpeg");
        // Rebuilt in this order: SOI, five stray bytes, the first segment's marker and length
        // (offsets 2 to 5), and its length - 2 bytes of body. Three 0xff fill bytes follow, then
        // everything after that segment, which starts at 4 + length.
        return jpeg.left(2) + "stray" + jpeg.mid(2, 4) + jpeg.mid(6, qFromBigEndian<quint16>(jpeg.constData() + 4) - 2)
               + QByteArray(3, '\xff') + jpeg.mid(4 + qFromBigEndian<quint16>(jpeg.constData() + 4));
    }() << QByteArray() << QByteArray("jpeg");
    QTest::newRow("gif with extensions") << [] {
        QByteArray bytes = gif(6, 4, 2, 1);
        // Offset 19 comes after the 6-byte signature, 4 bytes of screen size and the 9 bytes after
        // them. The graphic-control and comment extensions thus land just before the ',' image
        // descriptor.
        return bytes.insert(19, QByteArray("!\xf9\x04\x01\0\0\0\0!\xfe\x02hi\x03" "abc\0", 18));
    }() << QByteArray() << QByteArray("gif");
    QTest::newRow("jpeg progressive") << [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(image);
        return bytes;
    }() << QByteArray() << QByteArray("jpeg");
    QTest::newRow("jpeg of one coefficient a scan") << HugePictures::progressiveJpeg(QSize(37, 21), 64) << QByteArray()
                                                    << QByteArray("jpeg");
    // Raw elements of every kind at a size other than their type's: Qt's
    // reader goes by the data length.
    for (const char *type : {"ICON", "ICN#", "icm#", "ics#", "ich#", "icl4", "icl8", "icm4", "icm8", "ics4", "ics8", "ich4",
                             "ich8", "is32", "il32", "ih32", "it32", "ic04"}) {
        // The digits in the type name give the bits per pixel, 1 where there are none, and a '#'
        // type holds icon and mask as two planes. So "icl8" gets 64 * 64 * 8 / 8 = 4096 bytes and
        // "ICN#" gets 2 * 64 * 64 / 8 = 1024.
        const QRegularExpressionMatch depth = QRegularExpression("\\d+").match(QLatin1String(type));
        const int bits = depth.hasMatch() ? depth.captured().toInt() : 1;
        const int planes = QByteArray(type).endsWith('#') ? 2 : 1;
        QTest::newRow(qPrintable(QStringLiteral("icns %1 of 64 x 64").arg(QLatin1String(type))))
            << icns({{type, QByteArray(planes * 64 * 64 * bits / 8, '\x5a')}}) << QByteArray() << QByteArray("icns");
    }
    // An is32 element of 10 bytes, length 18 with its header, is appended after the 96 x 96
    // monochrome icon file.
    QTest::newRow("icns ICN# beside a packed icon") << HugePictures::monoIcns(96).append("is32" + be32(8 + 10) + QByteArray(10, '\0'))
                                                    << QByteArray() << QByteArray("icns");
    // 48 bytes is 2 planes of 16 x 12 at 1 bit a pixel: 2 * 16 * 12 / 8.
    QTest::newRow("icns mini icon") << icns({{"icm#", QByteArray(48, '\x0f')}}) << QByteArray() << QByteArray("icns");
    // Ten bytes of packed data cannot give a size, so the size has to come from the element's
    // type.
    QTest::newRow("icns packed icon by its group") << icns({{"il32", QByteArray(10, '\0')}}) << QByteArray()
                                                   << QByteArray("icns");
    // The 512 * 512 bytes of mask must not lift the bound above what the reader decodes.
    QTest::newRow("icns mask larger than any icon")
        << icns({{"is32", QByteArray(16 * 16 * 4, '\x20')}, {"t8mk", QByteArray(512 * 512, '\xff')}}) << QByteArray()
        << QByteArray("icns");
    QTest::newRow("icns element of a depth Qt does not read")
        << icns({{"is32", QByteArray(16 * 16 * 4, '\x20')}, {"ab16", QByteArray(256 * 256 * 2, '\x20')}}) << QByteArray()
        << QByteArray("icns");
    QTest::newRow("jpeg grey") << written(image.convertToFormat(QImage::Format_Grayscale8), "jpeg") << QByteArray()
                               << QByteArray("jpeg");
    QTest::newRow("bmp top-down") << [&] {
        QByteArray bytes = written(image, "bmp");
        // The height is the signed 32-bit field at offset 22, after the 14-byte file header, the
        // 4-byte header size and the width. Negating it gives top-down rows of the same size.
        const qint32 h = qFromLittleEndian<qint32>(bytes.constData() + 22);
        return bytes.replace(22, 4, le32(quint32(-h)));
    }() << QByteArray() << QByteArray("bmp");
    // Comments fall between header fields, even after the last number before maxval. The 6 data
    // bytes fill 3 x 2 at one byte a sample.
    QTest::newRow("pgm with comments") << QByteArray("P5 # a comment\n# another\n 3\n2 # after\n255\nabcdef") << QByteArray()
                                       << QByteArray("pgm");
    // ASCII PBM: 4 x 2 written as digits separated by spaces.
    QTest::newRow("pbm ascii") << QByteArray("P1\n4 2\n0 1 0 1\n1 0 1 0\n") << QByteArray() << QByteArray("pbm");
    QTest::newRow("gif frame on the screen") << gif(4, 3, 1, 1) << QByteArray() << QByteArray("gif");
    // With a 0 x 0 screen, only the frame at (6, 2) can give a size.
    QTest::newRow("gif without a screen size") << gif(0, 0, 6, 2) << QByteArray() << QByteArray("gif");
    // The suffix says png but the content is GIF, and the bound's format must follow the content.
    QTest::newRow("gif bytes named png") << gif(5, 7, 0, 0) << QByteArray("png") << QByteArray("gif");
    QTest::newRow("png bytes named tga") << written(image, "png") << QByteArray("tga") << QByteArray("png");
    QTest::newRow("ico wrapping a png") << writtenIco({sample(40, 30)}) << QByteArray() << QByteArray("ico");
    // The reader hands a PNG file's decoder no text; an icon's PNG keeps a
    // little of it.
    QTest::newRow("png with megabytes of text") << HugePictures::withTextChunks(written(image, "png"), 4, 1 << 20)
                                                << QByteArray() << QByteArray("png");
    QTest::newRow("ico png with a little text")
        << HugePictures::icoWrapping(HugePictures::withTextChunks(written(image, "png"), 3, 1000)) << QByteArray()
        << QByteArray("ico");
    // Metadata as cameras, phones and editors write it: one Exif segment at
    // its largest and an ICC profile of a mebibyte over sixteen segments;
    // segments libjpeg skips (Photoshop's APP13) do not count at all.
    const QByteArray jpeg = written(image, "jpeg");
    // Sixteen ICC segments and one Exif segment of size 65533 give 17 * 65533 = 1,114,061 bytes,
    // well short of where the refused rows cross the bound.
    QTest::newRow("jpeg with an Exif segment and a large ICC profile")
        << HugePictures::withJpegSegments(HugePictures::withJpegSegments(jpeg, 0xe2, 16, 65533), 0xe1, 1, 65533)
        << QByteArray() << QByteArray("jpeg");
    // 80 APP13 segments give 80 * 65533 = 5,242,640 bytes, more than 4 << 20, yet the file must
    // still be measured.
    QTest::newRow("jpeg with megabytes of segments libjpeg skips") << HugePictures::withJpegSegments(jpeg, 0xed, 80, 65533)
                                                                   << QByteArray() << QByteArray("jpeg");
    // 65536 + 200000 + 1048576 = 1,314,112 bytes of metadata chunks, under the 4 << 20 the refused
    // WebP rows exceed.
    QTest::newRow("webp with Exif, XMP and an ICC profile")
        << HugePictures::withWebpChunk(HugePictures::withWebpChunk(HugePictures::withWebpChunk(losslessWebp(image), "EXIF", 65536),
                                                                   "XMP ", 200000),
                                       "ICCP", 1 << 20)
        << QByteArray() << QByteArray("webp");
    // Tag 700 is TIFF's XMP tag; 1 << 20 bytes stays under the bound.
    QTest::newRow("tiff with a large XMP packet") << HugePictures::withTiffTag(written(image, "tiff"), 700, 1 << 20)
                                                  << QByteArray() << QByteArray("tiff");
    // With the tga suffix, a TGA with footer is measured: 5 x 3 at 3 bytes a pixel is 45 bytes of
    // pixels.
    QTest::newRow("tga") << tga(5, 3) << QByteArray("tga") << QByteArray("tga");
    QTest::newRow("tga with an image id, without its suffix") << [] {
        QByteArray bytes = tga(6, 2);
        // Byte 0 is the image id length. The 3 id bytes go right after the 18-byte header, and
        // with them the content must be measured as TGA without any suffix.
        bytes[0] = 3;
        return bytes.insert(18, "tid");
    }() << QByteArray() << QByteArray("tga");
}

void TestPictureSize::decodable()
{
    // The bound must name exactly the expected format, and its size must equal the union of
    // decoded images, neither larger nor smaller.
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, suffix);
    QFETCH(QByteArray, format);

    QVERIFY(!bytes.isEmpty());
    PictureSize::Bound bound;
    QVERIFY(measureBytes(bytes, suffix, &bound));
    QCOMPARE(bound.format, format);
    // Decoding goes by the bound's format, already compared above, with auto-detection off inside
    // decodedSize.
    const QSize decoded = decodedSize(bytes, bound.format);
    QVERIFY2(decoded.isValid(), "the handler decodes nothing");
    QCOMPARE(bound.size, decoded);
}

// libmng holds every image of an MNG until the decoding ends (a defined object
// twice), so the bound's area is their sum beside the frame, at the widest.
void TestPictureSize::mngKeepsEveryImage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");

    const QByteArray png = written(sample(37, 21), "png");
    // Area over width, rounded up: 37 * 21 * 3 = 2331, and (2331 + 36) / 37 = 63. The three areas
    // are the frame plus the image held twice.
    QTest::newRow("one image on its frame") << mng(37, 21, png) << QSize(37, (37 * 21 * 3 + 36) / 37);
    // 50 * 40 + 2 * 37 * 21 = 3554 over the frame's width of 50 rounds up to 72. The frame is the
    // widest, so it sets the width.
    QTest::newRow("frame larger than its image") << mng(50, 40, png) << QSize(50, (50 * 40 + 2 * 37 * 21 + 49) / 50);
    // Three PNGs each held twice plus the frame make seven areas: 37 * 21 * 7 = 5439 = 37 * 147.
    QTest::newRow("three images") << mngHeader(37, 21) + png.mid(8) + png.mid(8) + png.mid(8) + chunk("MEND", QByteArray())
                                  << QSize(37, (37 * 21 * 7 + 36) / 37);
    // A qCompress result without its 4-byte length prefix is a zlib stream, as zTXt expects after
    // its keyword, null and method byte. This little text leaves the size at three areas, as for
    // one image alone.
    QTest::newRow("a little text") << mngHeader(37, 21) + chunk("tEXt", QByteArray("Title\0Face", 10))
                                          + chunk("zTXt", QByteArray("Comment\0\0", 9) + qCompress(QByteArray(1000, 'a')).mid(4))
                                          + png.mid(8) + chunk("MEND", QByteArray())
                                   << QSize(37, (37 * 21 * 3 + 36) / 37);
}

void TestPictureSize::mngKeepsEveryImage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);

    PictureSize::Bound bound;
    QVERIFY(measureBytes(bytes, QByteArray(), &bound));
    QCOMPARE(bound.format, QByteArray("mng"));
    // The bound must match exactly. The decoded size only has to fit inside it, since the bound
    // counts area beyond any one image.
    QCOMPARE(bound.size, size);
    const QSize decoded = decodedSize(bytes, bound.format);
    QVERIFY2(decoded.isValid(), "the handler decodes nothing");
    QVERIFY(decoded.width() <= size.width() && decoded.height() <= size.height());
}

// Headers that declare far more than the file holds; they are measured only.
void TestPictureSize::lying_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");

    // A 100 x 100 frame at the origin on a 16000 x 16000 screen: the screen sets the size.
    QTest::newRow("gif frame on a huge screen") << gif(16000, 16000, 0, 0, 100, 100) << QByteArray() << QByteArray("gif")
                                                << QSize(16000, 16000);
    // A 1 x 1 frame at x = 9 reaches 10, past the 4-wide screen, so the width grows to 10 while
    // the height stays 3.
    QTest::newRow("gif frame past the screen") << gif(4, 3, 9, 0) << QByteArray() << QByteArray("gif") << QSize(10, 3);
    // Offsets near the 16-bit limit: 60000 + 100 = 60100 each way.
    QTest::newRow("gif frame far from the origin") << gif(100, 100, 60000, 60000, 100, 100) << QByteArray()
                                                   << QByteArray("gif") << QSize(60100, 60100);
    // The size must come from the frame that lies past the graphic-control and comment extensions,
    // not from the small screen.
    QTest::newRow("gif extensions before a huge frame")
        << QByteArray("GIF89a\x10\0\x10\0\0\0\0!\xf9\x04\x01\0\0\0\0!\xfe\x03" "abc\x02" "xy\0,\0\0\0\0\x40\x9c\x40\x9c\0\x02\0;", 44)
        << QByteArray() << QByteArray("gif") << QSize(40000, 40000);
    // One entry at offset 22 = 6 + 16, holding the 45-byte header-only PNG. The PNG's IHDR gives
    // the size, not the directory entry.
    QTest::newRow("ico entry wrapping a huge png")
        << QByteArray("\0\0\x01\0\x01\0\0\0\0\0\x01\0\x20\0", 14) + le32(quint32(pngHeader(16000, 16000).size())) + le32(22)
               + pngHeader(16000, 16000)
        << QByteArray() << QByteArray("ico") << QSize(16000, 16000);
    // The first PNG starts at 6 + 2 * 16 = 38 and the second at 38 + 45 = 83. The bound takes the
    // larger picture, found in the second entry.
    QTest::newRow("ico huge png in a later entry")
        << QByteArray("\0\0\x01\0\x02\0", 6) + QByteArray("\x10\x10\0\0\x01\0\x20\0", 8) + le32(45) + le32(38)
               + QByteArray("\0\0\0\0\x01\0\x20\0", 8) + le32(45) + le32(83) + pngHeader(16, 16) + pngHeader(20000, 300)
        << QByteArray() << QByteArray("ico") << QSize(20000, 300);
    // The largest canvas VP8X can store, 2^24 on each side.
    QTest::newRow("webp huge canvas") << riff(vp8x(16777216, 16777216)) << QByteArray() << QByteArray("webp")
                                      << QSize(16777216, 16777216);
    // The stored x of 5000 is halved, so the frame starts at 10000 and, 99 + 1 wide, ends at
    // 10100. Its height of 100 also passes the 10 x 10 canvas.
    QTest::newRow("webp frame past a small canvas")
        << riff(vp8x(10, 10) + webpChunk("ANMF", le24(5000) + le24(0) + le24(99) + le24(99) + QByteArray(4, '\0')))
        << QByteArray() << QByteArray("webp") << QSize(10100, 100);
    // A VP8L header: the signature byte, then width - 1 and height - 1 in 14 bits each in one
    // little-endian word. That gives 12000 x 300 inside a 10 x 10 canvas.
    QTest::newRow("webp bitstream larger than the canvas")
        << riff(vp8x(10, 10) + webpChunk("VP8L", QByteArray("\x2f", 1) + le32((12000 - 1) | (300 - 1) << 14)))
        << QByteArray() << QByteArray("webp") << QSize(12000, 300);
    // Without pixels: 8192 x 8192 is measured, while 65535 x 65535 in the next row has an invalid
    // expected size, meaning measure must fail.
    QTest::newRow("tga at Qt's limit") << tga(8192, 8192, false) << QByteArray("tga") << QByteArray("tga")
                                       << QSize(8192, 8192);
    QTest::newRow("tga over Qt's limit") << tga(65535, 65535, false) << QByteArray("tga") << QByteArray() << QSize();
    // A negative height means top-down rows and counts by its absolute value, so 16384 x 16384
    // passes while a width of 16385 does not.
    QTest::newRow("bmp at Qt's limit") << bmp(16384, -16384) << QByteArray() << QByteArray("bmp") << QSize(16384, 16384);
    QTest::newRow("bmp over Qt's limit") << bmp(16385, 16384) << QByteArray() << QByteArray() << QSize();
    // A 12-byte header that stores width and height in 16 bits each.
    QTest::newRow("bmp old header") << "BM" + QByteArray(12, '\0') + le32(12) + le16(30000) + le16(2) + le16(1) + le16(24)
                                    << QByteArray() << QByteArray("bmp") << QSize(30000, 2);
    // Tags 256 and 257 are TIFF's image width and length.
    QTest::newRow("tiff huge") << tiff({{256, 60000}, {257, 60000}}) << QByteArray() << QByteArray("tiff")
                               << QSize(60000, 60000);
    // Tile width and length (322, 323) of 4096 x 8192 on a 10 x 10 image: the larger value wins in
    // each direction.
    QTest::newRow("tiff tiles larger than the image") << tiff({{256, 10}, {257, 10}, {322, 4096}, {323, 8192}})
                                                      << QByteArray() << QByteArray("tiff") << QSize(4096, 8192);
    // A repeated width tag, where the bound takes 50000, the later and larger value.
    QTest::newRow("tiff width given twice") << tiff({{256, 10}, {257, 10}, {256, 50000}}) << QByteArray()
                                            << QByteArray("tiff") << QSize(50000, 10);
    QTest::newRow("tiff big endian") << QByteArray("MM\0*\0\0\0\x08\0\x02\x01\0\0\x03\0\0\0\x01\x9c\x40\0\0"
                                                   "\x01\x01\0\x04\0\0\0\x01\0\0\x75\x30\0\0\0\0", 38)
                                     << QByteArray() << QByteArray("tiff") << QSize(40000, 30000);
    // MNG rows follow the held-image rule: (10 * 10 + 2 * 16000 * 16000) / 16000, rounded up, is
    // 32001.
    QTest::newRow("mng huge embedded png") << mngHeader(10, 10) + chunk("IHDR", be32(16000) + be32(16000) + QByteArray(5, '\0'))
                                                  + chunk("MEND", QByteArray())
                                           << QByteArray() << QByteArray("mng") << QSize(16000, 32001);
    // The expected height is (10 * 10 + 2 * 10000 * 10000) / 10000 rounded up, 20001, as for a
    // 10000 x 10000 image held twice.
    QTest::newRow("mng magnified") << mngHeader(10, 10)
                                          + chunk("MAGN", be16(1) + be16(1) + QByteArray(1, '\x01') + be16(1000) + be16(2))
                                          + chunk("IHDR", be32(10) + be32(10) + QByteArray(5, '\0'))
                                          + chunk("MEND", QByteArray())
                                   << QByteArray() << QByteArray("mng") << QSize(10000, 20001);
    // (100 + 2 * 9000 * 7) / 9000 = 126100 / 9000, which rounds up to 15.
    QTest::newRow("mng delta block") << mngHeader(10, 10) + chunk("DHDR", be16(1) + QByteArray(2, '\x01') + be32(9000)
                                                                      + be32(7) + be32(0) + be32(0))
                                                + chunk("MEND", QByteArray())
                                     << QByteArray() << QByteArray("mng") << QSize(9000, 15);
    // (100 + 2 * 30000 * 20) / 30000 = 1200100 / 30000, which rounds up to 41.
    QTest::newRow("mng jng") << mngHeader(10, 10) + chunk("JHDR", be32(30000) + be32(20) + QByteArray(8, '\0'))
                                    + chunk("MEND", QByteArray())
                             << QByteArray() << QByteArray("mng") << QSize(30000, 41);
    QTest::newRow("icns element wrapping a huge png") << icns({{"ic07", pngHeader(16000, 16000)}}) << QByteArray()
                                                      << QByteArray("icns") << QSize(16000, 16000);
    // Read by the TOC's lengths, is32 takes the 8-byte "xxxx" header and ic07 takes the next 53
    // bytes, the 8 zero bytes plus the 45-byte PNG. The PNG is only found by following the TOC,
    // not the element's own type.
    QTest::newRow("icns png listed by the table of contents")
        << icns({{"TOC ", "is32" + be32(8) + "ic07" + be32(8 + 45)}, {"xxxx", QByteArray(8, '\0') + pngHeader(20000, 16)}})
        << QByteArray() << QByteArray("icns") << QSize(20000, 16);
    // The file length says 8, only its own header, yet the element after it must still be
    // measured.
    QTest::newRow("icns png past the declared end") << "icns" + be32(8) + "ic07" + be32(8 + 45) + pngHeader(16000, 9)
                                                    << QByteArray() << QByteArray("icns") << QSize(16000, 9);
    QTest::newRow("icns ICN# of 4096 x 4096") << HugePictures::monoIcns(4096) << QByteArray() << QByteArray("icns")
                                             << QSize(4096, 4096);
    // 100 scans are accepted here, where the refused rows turn down 101 and 1000.
    QTest::newRow("jpeg of as many scans as encoders write") << HugePictures::progressiveJpeg(QSize(4096, 4096), 100)
                                                             << QByteArray() << QByteArray("jpeg") << QSize(4096, 4096);
    // Packed elements carry no size of their own, so it32 beside is32 gives the larger type's 128
    // x 128.
    QTest::newRow("icns packed pixels") << icns({{"it32", QByteArray(4, '\0')}, {"is32", QByteArray(10, '\0')}})
                                        << QByteArray() << QByteArray("icns") << QSize(128, 128);
    // XPM's header string holds width, height, colours and characters per pixel; 32767 is
    // accepted, and the refused rows turn down 32768.
    QTest::newRow("xpm at its limit") << QByteArray("/* XPM */\nstatic char *x[] = {\n\"32767 32767 1 1\",\n")
                                      << QByteArray() << QByteArray("xpm") << QSize(32767, 32767);
    // The #define lines give the width and height; a height of 40000 is refused below.
    QTest::newRow("xbm at its limit") << QByteArray("/* x */\n#define x_width 32767\n#define x_height 2\n") << QByteArray()
                                      << QByteArray("xbm") << QSize(32767, 2);
    // No pixels follow the PPM header; zero width and a maxval of 65536 are refused below.
    QTest::newRow("ppm at its limit") << QByteArray("P6 32767 32767 255\n") << QByteArray() << QByteArray("ppm")
                                      << QSize(32767, 32767);
    // An APP0 of length 4 holding "xx", then a fill byte 0xff before the frame marker whose size
    // must be read.
    QTest::newRow("jpeg after an app segment") << QByteArray("\xff\xd8\xff\xe0\0\x04xx\xff\xff\xc2\0\x0b\x08\x75\x30\x9c\x40\x01\x01\x11\0",
                                                             22)
                                               << QByteArray() << QByteArray("jpeg") << QSize(40000, 30000);
}

void TestPictureSize::lying()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, suffix);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);

    PictureSize::Bound bound;
    const bool measured = measureBytes(bytes, suffix, &bound);
    // An invalid expected size means measure must fail; format and size are only checked when it
    // succeeds.
    QCOMPARE(measured, size.isValid());
    if (measured) {
        QCOMPARE(bound.format, format);
        QCOMPARE(bound.size, size);
    }
}

// Content of no format measured here, and headers that are broken, cut short
// or contradict the file.
void TestPictureSize::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("suffix");

    const QByteArray png = written(sample(8, 8), "png");
    const QByteArray jpeg = written(sample(8, 8), "jpeg");
    // An empty buffer: measureBytes seeks to 0 and measure must still fail.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    {
        // libmng inflates text and Qt copies it: what passes the metadata
        // bound is refused, whether it lies in one chunk or many, plain or
        // compressed.
        const QByteArray image = written(sample(8, 8), "png").mid(8) + chunk("MEND", QByteArray());
        // Each tEXt carries 1 MiB after its keyword, so the five below make over 5 MiB.
        const QByteArray plain = chunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(1 << 20, 'a'));
        QTest::newRow("mng of text past the metadata bound")
            << mngHeader(8, 8) + plain + plain + plain + plain + plain + image << QByteArray();
        // 5 MiB of one letter compresses to little but inflates past the bound; the 4-byte prefix
        // is dropped as in the "a little text" row.
        QTest::newRow("mng of compressed text past the metadata bound")
            << mngHeader(8, 8)
                   + chunk("zTXt", QByteArray("Comment\0\0", 9) + qCompress(QByteArray(5 << 20, 'a')).mid(4)) + image
            << QByteArray();
    }
    // Plain text named png: a suffix alone does not make a format.
    QTest::newRow("text") << QByteArray("hello, world\n") << QByteArray("png");
    // 20 bytes end inside the IHDR chunk, which needs 33 bytes from the start of the file.
    QTest::newRow("png cut in its header") << png.left(20) << QByteArray();
    QTest::newRow("png of zero width") << pngHeader(0, 5) << QByteArray();
    // A gAMA chunk comes before IHDR.
    QTest::newRow("png without IHDR first") << PngSignature + chunk("gAMA", be32(45455)) + png.mid(8) << QByteArray();
    QTest::newRow("jpeg cut before its frame") << jpeg.left(20) << QByteArray();
    QTest::newRow("jpeg scan before its frame") << QByteArray("\xff\xd8\xff\xda\0\x02\xff\xc0\0\x0b\x08\0\x10\0\x10\x01\x01\x11\0", 19)
                                                << QByteArray();
    QTest::newRow("jpeg height left to a DNL marker") << QByteArray("\xff\xd8\xff\xc0\0\x0b\x08\0\0\0\x10\x01\x01\x11\0", 15)
                                                      << QByteArray();
    // 101 scans, one more than the 100 accepted among the lying rows.
    QTest::newRow("jpeg of more scans than encoders write") << HugePictures::progressiveJpeg(QSize(16, 16), 101)
                                                            << QByteArray();
    // Past the metadata bound by one segment, or chunk, or byte.
    QTest::newRow("jpeg of comments past the metadata bound") << HugePictures::withJpegSegments(jpeg, 0xfe, 65, 65533)
                                                              << QByteArray();
    // Exif and ICC segments count toward the same bound as comments.
    QTest::newRow("jpeg of Exif segments past the metadata bound") << HugePictures::withJpegSegments(jpeg, 0xe1, 65, 65533)
                                                                   << QByteArray();
    QTest::newRow("jpeg of ICC segments past the metadata bound") << HugePictures::withJpegSegments(jpeg, 0xe2, 65, 65533)
                                                                  << QByteArray();
    QTest::newRow("jpeg of comments between its scans past the metadata bound") << [] {
        const QByteArray scans = HugePictures::progressiveJpeg(QSize(16, 16), 3);
        // The first SOS is found, then the search resumes 2 bytes past it. withJpegSegments on a
        // bare SOI, with mid(2) dropping that SOI, gives only the comments, which then sit between
        // two scans.
        const int second = scans.indexOf("\xff\xda", scans.indexOf("\xff\xda") + 2);
        return scans.left(second) + HugePictures::withJpegSegments("\xff\xd8", 0xfe, 65, 65533).mid(2) + scans.mid(second);
    }() << QByteArray();
    const QByteArray webp = written(sample(8, 8), "webp");
    // (4 << 20) + 1 bytes, one past 4 MiB.
    QTest::newRow("webp of Exif past the metadata bound") << HugePictures::withWebpChunk(webp, "EXIF", (4 << 20) + 1)
                                                          << QByteArray();
    // 2 MiB of an unknown type and 2 MiB + 1 of XMP pass the bound only together, so unknown
    // chunks count as well.
    QTest::newRow("webp of chunks of no known kind past the metadata bound")
        << HugePictures::withWebpChunk(HugePictures::withWebpChunk(webp, "ABCD", 2 << 20), "XMP ", (2 << 20) + 1)
        << QByteArray();
    // Tag 65000 carries (4 << 20) + 1 bytes.
    QTest::newRow("tiff of a tag past the metadata bound")
        << HugePictures::withTiffTag(written(sample(8, 8), "tiff"), 65000, (4 << 20) + 1) << QByteArray();
    // A thousand scans, ten times the 100 accepted among the lying rows.
    QTest::newRow("jpeg of a thousand empty scans") << HugePictures::progressiveJpeg(QSize(4096, 4096), 1000) << QByteArray();
    // The ',' sits at offset 19, so 20 bytes end inside the first image descriptor, and even a
    // huge screen is refused without a frame.
    QTest::newRow("gif cut before its first frame") << gif(16000, 16000, 0, 0).left(20) << QByteArray();
    // Only the version in the signature differs from a measurable GIF.
    QTest::newRow("gif of an unknown version") << "GIF88a" + gif(4, 4, 0, 0).mid(6) << QByteArray();
    // 30 bytes end inside the 40-byte info header that starts at 14.
    QTest::newRow("bmp cut in its info header") << bmp(10, 10).left(30) << QByteArray();
    QTest::newRow("bmp of zero height") << bmp(10, 0) << QByteArray();
    QTest::newRow("ico entry past the end") << QByteArray("\0\0\x01\0\x02\0\x10\x10\0\0\x01\0\x20\0", 14) + le32(40) + le32(22)
                                                   + QByteArray(40, '\0')
                                            << QByteArray();
    // The entry claims 0x7fffffff bytes for a PNG of 45.
    QTest::newRow("ico png longer than the file")
        << QByteArray("\0\0\x01\0\x01\0\0\0\0\0\x01\0\x20\0", 14) + le32(0x7fffffff) + le32(22) + pngHeader(16, 16)
        << QByteArray();
    // The count is 0 although a directory entry follows.
    QTest::newRow("ico without entries") << QByteArray("\0\0\x01\0\0\0\x10\x10\0\0\x01\0\x20\0\x28\0\0\0\x16\0\0\0", 22)
                                         << QByteArray();
    // A chunk length near 2^31 with nothing after the chunk type.
    QTest::newRow("mng chunk longer than the file") << mngHeader(10, 10) + be32(0x7ffffff0) + "IHDR" << QByteArray();
    // IHDR comes straight after the signature, with no MHDR.
    QTest::newRow("mng without MHDR first") << QByteArray("\x8aMNG\r\n\x1a\n", 8) + chunk("IHDR", be32(4) + be32(4))
                                                   + chunk("MEND", QByteArray())
                                            << QByteArray();
    // Two MAGN chunks, each with a factor of 65535.
    QTest::newRow("mng magnified past any size")
        << mngHeader(10, 10) + chunk("MAGN", be16(1) + be16(1) + QByteArray(1, '\x01') + be16(65535))
               + chunk("MAGN", be16(1) + be16(1) + QByteArray(1, '\x01') + be16(65535)) + chunk("MEND", QByteArray())
        << QByteArray();
    // A MAGN of 2 inside a LOOP of 1000 iterations.
    QTest::newRow("mng magnified in a loop")
        << mngHeader(10, 10) + chunk("LOOP", QByteArray("\0", 1) + be32(1000))
               + chunk("MAGN", be16(1) + be16(1) + QByteArray(1, '\x01') + be16(2)) + chunk("ENDL", QByteArray(1, '\0'))
               + chunk("MEND", QByteArray())
        << QByteArray();
    // IHDRs near 2^30 and 2^31 - 1 on each side, whose held areas exceed any int.
    QTest::newRow("mng of two images near INT_MAX")
        << mngHeader(10, 10) + chunk("IHDR", be32(0x3fffffff) + be32(0x3fffffff) + QByteArray(5, '\0'))
               + chunk("IHDR", be32(0x7fffffff) + be32(0x7fffffff) + QByteArray(5, '\0')) + chunk("MEND", QByteArray())
        << QByteArray();
    // A frame of 2^31 - 1 on each side with MAGN of 65535 and a 32768 x 32767 image.
    QTest::newRow("mng magnified on a frame near INT_MAX")
        << mngHeader(0x7fffffff, 0x7fffffff) + chunk("MAGN", be16(1) + be16(1) + QByteArray(1, '\x01') + be16(65535))
               + chunk("IHDR", be32(32768) + be32(32767) + QByteArray(5, '\0')) + chunk("MEND", QByteArray())
        << QByteArray();
    // chopped(12) removes exactly the empty MEND chunk: 4 bytes of length, 4 of type and 4 of CRC.
    QTest::newRow("mng cut before MEND") << mng(37, 21, written(sample(37, 21), "png")).chopped(12) << QByteArray();
    // An 8-byte file of header only, whose directory offset lies past it.
    QTest::newRow("tiff directory past the end") << QByteArray("II*\0\0\x10\0\0", 8) << QByteArray();
    // A height (257) but no width (256).
    QTest::newRow("tiff without a width") << tiff({{257, 10}}) << QByteArray();
    // Tag 277, samples per pixel, set to 100.
    QTest::newRow("tiff with a hundred samples a pixel") << tiff({{256, 10}, {257, 10}, {277, 100}}) << QByteArray();
    QTest::newRow("tiff tile width of another integer type") << [] {
        QByteArray bytes = tiff({{256, 10}, {257, 10}, {322, 4096}});
        // The third entry starts at 8 + 2 + 2 * 12 = 34, and its type field 2 bytes later, at 36.
        bytes[8 + 2 + 24 + 2] = 16; // LONG8
        return bytes;
    }() << QByteArray();
    // A BigTIFF header, which must be refused rather than measured.
    QTest::newRow("bigtiff") << QByteArray("II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16) << QByteArray();
    // 22 bytes keep the 12-byte RIFF header, the 8-byte VP8L chunk header and 2 of its 5 data
    // bytes, while both sizes still declare the full length.
    QTest::newRow("webp chunk past its riff") << riff(webpChunk("VP8L", QByteArray("\x2f\0\0\0\0", 5))).left(22)
                                              << QByteArray();
    // A RIFF WebP whose only chunk is EXIF.
    QTest::newRow("webp without a picture") << riff(webpChunk("EXIF", QByteArray(6, 'x'))) << QByteArray();
    // The first four bytes, 0 0 2 0, match a cursor header as in the cur row. Without a suffix
    // this file is refused, while the row whose first byte is 3 is measured.
    QTest::newRow("tga without an image id taken for a cursor") << tga(6, 2) << QByteArray();
    // Named tga but lacking the 26-byte footer.
    QTest::newRow("tga without its footer") << tga(4, 4, true, false) << QByteArray("tga");
    // A colour map Qt's reader passes over a read at a time: the largest
    // that fits in the header takes it half a minute.
    QTest::newRow("tga with a colour map") << tga(4, 3).replace(1, 1, "\x01").replace(5, 3, "\xff\xff\xff")
                                           << QByteArray("tga");
    // A small map is refused too, so any colour map is turned down, not only a large one.
    QTest::newRow("tga with a small colour map") << tga(4, 3).replace(1, 1, "\x01").replace(5, 3, QByteArray("\x02\0\x18", 3))
                                                 << QByteArray("tga");
    QTest::newRow("tga colour-mapped") << [] {
        QByteArray bytes = tga(4, 4);
        // Byte 2 is the image type, which tga() sets to 2; 1 makes the image colour-mapped.
        bytes[2] = 1;
        return bytes;
    }() << QByteArray("tga");
    // 4 header bytes and 31 data bytes, fewer than the header declares.
    QTest::newRow("wbmp data shorter than declared") << QByteArray("\0\0\x10\x10", 4) + QByteArray(31, '\0') << QByteArray("wbmp");
    // A size whose multi-byte integer runs on for more bytes than the measurer accepts.
    QTest::newRow("wbmp size in too many bytes") << QByteArray("\0\0\x81\x80\x80\x80\x80\x01\x01", 9) << QByteArray("wbmp");
    // Two values where the XPM header needs four.
    QTest::newRow("xpm without values") << QByteArray("/* XPM */\nstatic char *x[] = {\n\"16 16\",\n") << QByteArray();
    // One past the 32767 accepted among the lying rows.
    QTest::newRow("xpm too wide") << QByteArray("/* XPM */\n\"32768 1 1 1\"\n") << QByteArray();
    QTest::newRow("ppm of zero width") << QByteArray("P6 0 10 255\n") << QByteArray();
    // A maxval of 65536, one past the 65535 a PPM may have.
    QTest::newRow("ppm over 65535 levels") << QByteArray("P6 1 1 65536\n") << QByteArray();
    // 40000 rows, past the 32767 accepted among the lying rows.
    QTest::newRow("xbm too tall") << QByteArray("#define x_width 8\n#define x_height 40000\n") << QByteArray("xbm");
    QTest::newRow("xbm width not a number") << QByteArray("#define x_width 8a\n#define x_height 4\n") << QByteArray("xbm");
    // The file length 61 = 8 + 8 + 45 is right, but the element claims 1000 bytes.
    QTest::newRow("icns element longer than the file") << "icns" + be32(8 + 8 + 45) + "ic07" + be32(1000) + pngHeader(16, 16)
                                                       << QByteArray();
    // The file declares 100 bytes but holds 61.
    QTest::newRow("icns shorter than it declares") << "icns" + be32(100) + "ic07" + be32(8 + 45) + pngHeader(16, 16)
                                                   << QByteArray();
    // The TOC lists an ic07 of 0x7ffffff0 bytes in a file of 8 + 16 + 53 = 77.
    QTest::newRow("icns listed element past the end") << "icns" + be32(8 + 16 + 53) + "TOC " + be32(16) + "ic07"
                                                             + be32(0x7ffffff0) + "ic07" + be32(53) + pngHeader(16, 16)
                                                      << QByteArray();
    // Two text chunks of 600 KiB make 1,228,800 bytes, over the mebibyte an icon's PNG may keep,
    // where a standalone PNG passed with four.
    const QByteArray textPng = HugePictures::withTextChunks(png, 2, 600 * 1024);
    QTest::newRow("ico png with over a mebibyte of text") << HugePictures::icoWrapping(textPng) << QByteArray();
    QTest::newRow("icns png with over a mebibyte of text") << icns({{"ic07", textPng}}) << QByteArray();
    // left(33) is the signature and IHDR chunk, so the tEXt follows IHDR. Its 1,100,000 bytes pass
    // 1,048,576.
    QByteArray plainText = png.left(33) + chunk("tEXt", "Comment" + QByteArray(1, '\0') + QByteArray(1100000, 'a')) + png.mid(33);
    QTest::newRow("ico png with over a mebibyte of plain text") << HugePictures::icoWrapping(plainText) << QByteArray();
    // An element length of 4, shorter than the element's own 8-byte header.
    QTest::newRow("icns element shorter than its header") << "icns" + be32(24) + "ic07" + be32(4) + QByteArray(8, '\0')
                                                          << QByteArray();
}

void TestPictureSize::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, suffix);

    PictureSize::Bound bound;
    // Every row must fail; what measure wrote to the bound is not checked.
    QVERIFY(!measureBytes(bytes, suffix, &bound));
}

// QTEST_MAIN provides main, which runs every slot of TestPictureSize.
QTEST_MAIN(TestPictureSize)
#include "tst_picturesize.moc"
