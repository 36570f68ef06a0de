#include "hugepictures.h"

#include <zlib.h>

namespace HugePictures {

namespace {

void appendBigEndian(QByteArray *bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->append(char(value >> shift));
}

void appendLittleEndian(QByteArray *bytes, quint32 value, int length)
{
    for (int i = 0; i < length; ++i)
        bytes->append(char(value >> (8 * i)));
}

void appendChunk(QByteArray *png, const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    appendBigEndian(png, quint32(data.size()));
    png->append(body);
    appendBigEndian(png, quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// Bits packed least significant first, as GIF's LZW codes are.
struct BitWriter
{
    QByteArray bytes;
    quint32 buffer = 0;
    int count = 0;
    void put(quint32 code, int width)
    {
        buffer |= code << count;
        count += width;
        while (count >= 8) {
            bytes.append(char(buffer & 0xff));
            buffer >>= 8;
            count -= 8;
        }
    }
    void finish()
    {
        if (count > 0)
            bytes.append(char(buffer & 0xff));
        buffer = 0;
        count = 0;
    }
};

QByteArray deflated(const QByteArray &data)
{
    uLongf length = compressBound(uLong(data.size()));
    QByteArray out(int(length), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(data.constData()),
              uLong(data.size()), Z_BEST_COMPRESSION);
    out.resize(int(length));
    return out;
}

void appendBigEndian16(QByteArray *bytes, quint32 value)
{
    bytes->append(char(value >> 8));
    bytes->append(char(value));
}

} // namespace

QByteArray onePng(const QSize &size)
{
    QByteArray header;
    appendBigEndian(&header, quint32(size.width()));
    appendBigEndian(&header, quint32(size.height()));
    // 8 bits per sample, RGB, deflate, adaptive filtering, no interlace.
    header.append("\x08\x02\x00\x00\x00", 5);
    QByteArray row(1 + 3 * size.width(), '\0');
    for (int x = 0; x < size.width(); ++x) {
        row[1 + 3 * x] = char(0x20);
        row[2 + 3 * x] = char(0x80);
        row[3 + 3 * x] = char(0xd0);
    }
    QByteArray deflated;
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    char out[65536];
    for (int y = 0; y <= size.height(); ++y) {
        const bool last = y == size.height();
        stream.next_in = reinterpret_cast<Bytef *>(last ? nullptr : row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            deflated.append(out, int(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(&png, "IHDR", header);
    appendChunk(&png, "IDAT", deflated);
    appendChunk(&png, "IEND", QByteArray());
    return png;
}

QByteArray gifOnScreen(const QSize &frame, const QSize &screen)
{
    QByteArray gif("GIF89a");
    appendLittleEndian(&gif, quint32(screen.width()), 2);
    appendLittleEndian(&gif, quint32(screen.height()), 2);
    // A global colour table of two entries; background 0, no aspect ratio.
    gif.append("\x80\x00\x00", 3);
    gif.append("\x20\x80\xd0\xff\xff\xff", 6);
    gif.append(char(0x2c));
    appendLittleEndian(&gif, 0, 2);
    appendLittleEndian(&gif, 0, 2);
    appendLittleEndian(&gif, quint32(frame.width()), 2);
    appendLittleEndian(&gif, quint32(frame.height()), 2);
    gif.append(char(0));
    // Minimum code size 2: clear is 4, end 5. A clear before every two
    // pixels keeps every code 3 bits wide.
    gif.append(char(2));
    BitWriter codes;
    const qint64 pixels = qint64(frame.width()) * frame.height();
    for (qint64 i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            codes.put(4, 3);
        codes.put(0, 3);
    }
    codes.put(5, 3);
    codes.finish();
    for (int at = 0; at < codes.bytes.size(); at += 255) {
        const QByteArray block = codes.bytes.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append(char(0));
    gif.append(char(0x3b));
    return gif;
}

QByteArray icoWrapping(const QByteArray &png)
{
    QByteArray ico;
    appendLittleEndian(&ico, 0, 2);   // reserved
    appendLittleEndian(&ico, 1, 2);   // icon
    appendLittleEndian(&ico, 1, 2);   // one entry
    // Width and height 0 stand for 256; no palette; one plane, 32 bits.
    ico.append("\x00\x00\x00\x00", 4);
    appendLittleEndian(&ico, 1, 2);
    appendLittleEndian(&ico, 32, 2);
    appendLittleEndian(&ico, quint32(png.size()), 4);
    appendLittleEndian(&ico, 6 + 16, 4);
    return ico + png;
}

QByteArray withTextChunks(const QByteArray &png, int chunks, int textBytes)
{
    const QByteArray text = deflated(QByteArray(textBytes, 'a'));
    QByteArray out = png.left(8 + 25); // the signature and IHDR
    for (int i = 0; i < chunks; ++i)
        appendChunk(&out, "zTXt", QByteArray("Comment") + QByteArray(2, '\0') + text);
    return out + png.mid(8 + 25);
}

QByteArray progressiveJpeg(const QSize &size, int scans)
{
    QByteArray jpeg("\xff\xd8", 2);
    // One quantisation table of ones.
    jpeg.append("\xff\xdb\x00\x43\x00", 5);
    jpeg.append(QByteArray(64, '\x01'));
    // SOF2: 8 bits, the size, one component sampled 1 x 1 on table 0.
    jpeg.append("\xff\xc2\x00\x0b\x08", 5);
    appendBigEndian16(&jpeg, quint32(size.height()));
    appendBigEndian16(&jpeg, quint32(size.width()));
    jpeg.append("\x01\x01\x11\x00", 4);
    // A DC and an AC Huffman table, each of one one-bit code.
    for (const char table : {'\x00', '\x10'}) {
        jpeg.append("\xff\xc4\x00\x14", 4);
        jpeg.append(table);
        jpeg.append(char(1));
        jpeg.append(QByteArray(15, '\0'));
        jpeg.append(char(0));
    }
    // The DC scan, then the AC scans.
    jpeg.append("\xff\xda\x00\x08\x01\x01\x00\x00\x00\x00", 10);
    for (int i = 0; i < scans; ++i)
        jpeg.append("\xff\xda\x00\x08\x01\x01\x00\x01\x3f\x00", 10);
    jpeg.append("\xff\xd9", 2);
    return jpeg;
}

QByteArray rawIcns(int bytes)
{
    QByteArray icns("icns");
    appendBigEndian(&icns, quint32(8 + 8 + bytes));
    icns.append("ICN#");
    appendBigEndian(&icns, quint32(8 + bytes));
    return icns + QByteArray(bytes, '\0');
}

QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace HugePictures
