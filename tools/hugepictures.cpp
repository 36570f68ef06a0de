/*
 * Builds image files byte by byte in PNG, GIF, ICO, JPEG, ICNS, WebP and TIFF, plus a gzip helper.
 * Some headers state sizes far beyond the content; other files make a decoder do much work from
 * few bytes. Small appenders write each format's framing: PNG chunks with their CRC and JPEG
 * marker segments with their length. BitWriter and JpegBitWriter pack GIF LZW codes and JPEG
 * Huffman codes in each format's bit order. The with* functions splice extra parts into an
 * existing file, and lyingSet and costlySet bundle finished samples under a file extension.
 */
#include "hugepictures.h"

#include <zlib.h>

namespace HugePictures {

namespace {

// Most significant byte first, as PNG and ICNS store lengths and sizes.
void appendBigEndian(QByteArray *bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->append(char(value >> shift));
}

// Only the low length bytes of value are written; 0x1234 with length 2 gives 34 12.
void appendLittleEndian(QByteArray *bytes, quint32 value, int length)
{
    for (int i = 0; i < length; ++i)
        bytes->append(char(value >> (8 * i)));
}

// The length field counts only data, while the CRC covers type and data, as PNG requires.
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
    // Bits waiting in buffer; fewer than 8 between calls, so a code of up to 24 bits fits.
    int count = 0;
    void put(quint32 code, int width)
    {
        // A new code goes above the pending bits. Three 3-bit codes make count 9, so one byte is
        // sent and one bit stays.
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
        // The last partial byte is padded with zero bits.
        if (count > 0)
            bytes.append(char(buffer & 0xff));
        buffer = 0;
        count = 0;
    }
};

QByteArray deflated(const QByteArray &data)
{
    // compress2 writes a zlib stream, header and checksum included, which zTXt data needs;
    // compressBound makes the single call fit.
    uLongf length = compressBound(uLong(data.size()));
    QByteArray out(int(length), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(data.constData()),
              uLong(data.size()), Z_BEST_COMPRESSION);
    out.resize(int(length));
    return out;
}

// Bits packed most significant first with JPEG's stuffing: a zero byte
// after every 0xFF.
struct JpegBitWriter
{
    QByteArray bytes;
    quint32 buffer = 0;
    int count = 0;
    void put(quint32 code, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            // Bits are shifted in from the code's top bit down, and each full byte goes out at
            // once, so buffer never holds more than 8 bits.
            buffer = buffer << 1 | (code >> i & 1);
            if (++count == 8)
                flushByte();
        }
    }
    void finish()
    {
        // Pads with 1 bits up to the byte boundary, as JPEG does; nothing happens when already
        // aligned.
        while (count != 0)
            put(1, 1);
    }
    void flushByte()
    {
        bytes.append(char(buffer));
        if (buffer == 0xff)
            bytes.append(char(0));
        buffer = 0;
        count = 0;
    }
};

void appendMarker(QByteArray *jpeg, quint8 marker, const QByteArray &data)
{
    jpeg->append(char(0xff));
    jpeg->append(char(marker));
    // The length counts its own two bytes and the data, not the marker.
    jpeg->append(char((data.size() + 2) >> 8));
    jpeg->append(char((data.size() + 2) & 0xff));
    jpeg->append(data);
}

} // namespace

QByteArray onePng(const QSize &size)
{
    QByteArray header;
    appendBigEndian(&header, quint32(size.width()));
    appendBigEndian(&header, quint32(size.height()));
    // 8 bits per sample, RGB, deflate, adaptive filtering, no interlace.
    header.append("\x08\x02\x00\x00\x00", 5);
    // Byte 0 of each row stays 0 (filter None) and every pixel gets the same colour, so all rows
    // are identical.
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
    // Rows are fed one at a time, so only one row is ever held. The extra pass with y equal to
    // height sends no input, only Z_FINISH, to end the stream.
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
    // The logical screen takes the screen size while the image descriptor takes the frame size, so
    // the two can disagree.
    appendLittleEndian(&gif, quint32(screen.width()), 2);
    appendLittleEndian(&gif, quint32(screen.height()), 2);
    // A global colour table of two entries; background 0, no aspect ratio.
    gif.append("\x80\x00\x00", 3);
    gif.append("\x20\x80\xd0\xff\xff\xff", 6);
    // Image separator, placed at 0,0, with no local colour table and no interlace.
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
    // A 100 by 100 frame gives 10000 pixels. With 5000 clears and one end code, that is 15001
    // codes of 3 bits: 45003 bits, or 5626 bytes.
    const qint64 pixels = qint64(frame.width()) * frame.height();
    for (qint64 i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            codes.put(4, 3);
        codes.put(0, 3);
    }
    codes.put(5, 3);
    codes.finish();
    // Sub-blocks of at most 255 bytes, each led by its length; 5626 bytes make 22 full blocks and
    // one of 16.
    for (int at = 0; at < codes.bytes.size(); at += 255) {
        const QByteArray block = codes.bytes.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    // A zero-length sub-block ends the image data, then the trailer byte follows.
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
    // The 6-byte header plus one 16-byte entry, so the PNG follows at once. The entry says 256 by
    // 256 whatever the PNG's own header states.
    appendLittleEndian(&ico, 6 + 16, 4);
    return ico + png;
}

QByteArray withTextChunks(const QByteArray &png, int chunks, int textBytes)
{
    const QByteArray text = deflated(QByteArray(textBytes, 'a'));
    // 8 signature bytes, then IHDR's 25: length, type, 13 data bytes and CRC. The zTXt chunks go
    // between IHDR and the rest.
    QByteArray out = png.left(8 + 25); // the signature and IHDR
    for (int i = 0; i < chunks; ++i)
        appendChunk(&out, "zTXt", QByteArray("Comment") + QByteArray(2, '\0') + text);
    return out + png.mid(8 + 25);
}

QByteArray progressiveJpeg(const QSize &size, int scans)
{
    QByteArray jpeg("\xff\xd8", 2);
    // One quantisation table, id 0, 8-bit precision, every entry 1.
    appendMarker(&jpeg, 0xdb, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    QByteArray frame("\x08", 1);
    frame.append(char(size.height() >> 8)).append(char(size.height() & 0xff));
    frame.append(char(size.width() >> 8)).append(char(size.width() & 0xff));
    // One component, id 1, sampled 1 by 1, using quantisation table 0.
    frame.append("\x01\x01\x11\x00", 4);
    appendMarker(&jpeg, 0xc2, frame);
    // DC: the one difference 0, code "0". AC: the end-of-band runs EOB0 to
    // EOB14, four-bit codes 0 to 14.
    QByteArray dc("\x00\x01", 2);
    dc.append(QByteArray(15, '\0')).append('\0');
    // Table class 1 id 0, with fifteen codes of length 4 and none of any other length; their
    // symbols follow as run << 4.
    QByteArray ac("\x10\0\0\0\x0f", 5);
    ac.append(QByteArray(12, '\0'));
    for (int r = 0; r <= 14; ++r)
        ac.append(char(r << 4));
    appendMarker(&jpeg, 0xc4, dc + ac);
    // 8 by 8 blocks, rounded up per side; 4096 by 4096 gives 512 × 512 = 262144.
    const qint64 blocks = qint64((size.width() + 7) / 8) * ((size.height() + 7) / 8);
    for (int scan = 0; scan < scans; ++scan) {
        // Scan 0 is the DC scan. Each later scan covers one AC coefficient k, cycling through 1 to
        // 63, so more than 64 scans repeat bands.
        const int k = scan == 0 ? 0 : (scan - 1) % 63 + 1;
        appendMarker(&jpeg, 0xda, QByteArray("\x01\x01\x00", 3) + char(k) + char(k) + '\0');
        JpegBitWriter bits;
        if (scan == 0) {
            for (qint64 i = 0; i < blocks; ++i)
                bits.put(0, 1);
        } else {
            // Each run is EOBr followed by r extra bits holding run minus 2^r, so 32767 is the
            // longest run EOB14 allows. 262144 blocks make eight runs of 32767 (r 14, extra 16383)
            // and a last run of 8 (r 3, extra 0).
            for (qint64 left = blocks; left > 0;) {
                const qint64 run = qMin<qint64>(left, 32767);
                int r = 0;
                while (qint64(2) << r <= run)
                    ++r;
                bits.put(quint32(r), 4);
                bits.put(quint32(run - (qint64(1) << r)), r);
                left -= run;
            }
        }
        // Padded to a byte before the next marker.
        bits.finish();
        jpeg.append(bits.bytes);
    }
    jpeg.append("\xff\xd9", 2);
    return jpeg;
}

QByteArray monoIcns(int side)
{
    // An ICN# element holds a 1-bit icon then a 1-bit mask, each side*side/8 bytes; side 4096
    // gives 4194304 bytes in all.
    const qint64 length = 2 * qint64(side) * side / 8;
    QByteArray icns("icns");
    appendBigEndian(&icns, quint32(8 + 8 + length));
    icns.append("ICN#");
    appendBigEndian(&icns, quint32(8 + length));
    // A cross on white, and a mask that shows all of it.
    QByteArray icon(int(length / 2), '\0');
    for (int y = 0; y < side; ++y) {
        // Each row sets the bit in column side/2, drawing the vertical line; the middle row is
        // then filled with 0xff for the horizontal one. For side 32, column 16 is byte y*4+2, bit
        // 0x80.
        icon[int((qint64(y) * side + side / 2) / 8)] = char(0x80 >> (side / 2 % 8));
        if (y == side / 2)
            icon.replace(int(qint64(y) * side / 8), side / 8, QByteArray(side / 8, '\xff'));
    }
    return icns + icon + QByteArray(int(length / 2), '\xff');
}

QByteArray withJpegSegments(const QByteArray &jpeg, int marker, int segments, int length)
{
    QByteArray segment;
    // One segment is built once and copied segments times right after SOI; reserve sizes out for
    // all of them.
    appendMarker(&segment, quint8(marker), QByteArray(length, '\0'));
    QByteArray out = jpeg.left(2);
    out.reserve(jpeg.size() + segments * segment.size());
    for (int i = 0; i < segments; ++i)
        out.append(segment);
    return out + jpeg.mid(2);
}

QByteArray withWebpChunk(const QByteArray &webp, const char *type, int length)
{
    QByteArray out = webp;
    out.append(type, 4);
    appendLittleEndian(&out, quint32(length), 4);
    // Data is padded to an even length as RIFF requires; length 5 writes 6 bytes while the header
    // still says 5.
    out.append(QByteArray(length + (length & 1), '\0'));
    QByteArray riffSize;
    // The RIFF size at bytes 4 to 7 counts everything after the first 8 bytes.
    appendLittleEndian(&riffSize, quint32(out.size() - 8), 4);
    return out.replace(4, 4, riffSize);
}

QByteArray withTiffTag(const QByteArray &tiff, quint16 tag, int length)
{
    // Reads a little-endian field, so the input must be an "II" TIFF.
    auto le = [&tiff](int at, int bytes) {
        quint32 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | quint8(tiff.at(at + i));
        return v;
    };
    const int directory = int(le(4, 4));
    const int count = int(le(directory, 2));
    // The values, then the directory again with the tag in its place among
    // the others, which libtiff wants in ascending order.
    QByteArray out = tiff + QByteArray(length, '\0');
    if (out.size() % 2)
        out.append('\0'); // a directory starts on a word boundary
    QByteArray entry;
    appendLittleEndian(&entry, tag, 2);
    // Type 7 (UNDEFINED), with count equal to length.
    appendLittleEndian(&entry, 7, 2);
    appendLittleEndian(&entry, quint32(length), 4);
    appendLittleEndian(&entry, quint32(tiff.size()), 4);
    QByteArray moved;
    appendLittleEndian(&moved, quint32(count + 1), 2);
    bool placed = false;
    for (int e = 0; e < count; ++e) {
        // Inserted before the first entry with a larger tag, or at the end when none is larger.
        if (!placed && le(directory + 2 + 12 * e, 2) > tag) {
            moved.append(entry);
            placed = true;
        }
        moved.append(tiff.mid(directory + 2 + 12 * e, 12));
    }
    if (!placed)
        moved.append(entry);
    // The old next-directory offset is kept so any later directories stay linked.
    moved.append(tiff.mid(directory + 2 + 12 * count, 4));
    QByteArray offset;
    appendLittleEndian(&offset, quint32(out.size()), 4);
    // The header's directory offset now points at the rebuilt copy; the old directory stays in the
    // file, unreferenced.
    return out.replace(4, 4, offset) + moved;
}

QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of the zlib
    // ones.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Extra room past deflateBound for the single Z_FINISH call.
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

// Small files whose stated sizes are large: a 100 by 100 GIF frame on a 16000 by 16000 screen, an
// ICO entry saying 256 around a PNG saying 16000, and an 8192 by 8192 PNG of identical rows.
QVector<Sample> lyingSet()
{
    return {{QStringLiteral("gif"), gifOnScreen(QSize(100, 100), QSize(16000, 16000))},
            {QStringLiteral("ico"), icoWrapping(onePng(QSize(16000, 16000)))},
            {QStringLiteral("png"), onePng(QSize(8192, 8192))}};
}

// Files cheap to store but costly to decode: ten zTXt chunks that each inflate to 7900000 bytes, a
// 4096 by 4096 progressive JPEG of 1000 scans, and a 4096-pixel ICN#.
QVector<Sample> costlySet()
{
    return {{QStringLiteral("png"), withTextChunks(onePng(QSize(1, 1)), 10, 7900000)},
            {QStringLiteral("jpg"), progressiveJpeg(QSize(4096, 4096), 1000)},
            {QStringLiteral("icns"), monoIcns(4096)}};
}

} // namespace HugePictures
