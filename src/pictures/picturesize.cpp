#include "picturesize.h"

#include <QIODevice>
#include <QRegularExpression>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <zlib.h>

// Each measure follows what the Qt 5.15 handler (or the library under it)
// allocates for the format, not what the format could express in theory: the
// bound is only worth something when it is the decoder's own.
namespace PictureSize {

namespace {

// A window on the picture's file: the whole file, or one element inside it
// (an icon's sub-image). Reads never reach past its end, and none is sized
// by anything the headers declare without that check first.
class Source
{
public:
    Source(QIODevice *device, qint64 start, qint64 size) : m_device(device), m_start(start), m_size(size) {}
    qint64 size() const { return m_size; }
    Source part(qint64 pos, qint64 length) const { return Source(m_device, m_start + pos, length); }
    bool holds(qint64 pos, qint64 length) const { return pos >= 0 && length >= 0 && length <= m_size - pos; }

    // `length` bytes at `pos`, or an empty array when the window ends first.
    QByteArray at(qint64 pos, qint64 length) const
    {
        if (length <= 0 || !holds(pos, length) || !m_device->seek(m_start + pos))
            return QByteArray();
        const QByteArray bytes = m_device->read(length);
        return bytes.size() == length ? bytes : QByteArray();
    }

    // One byte, or -1 past the end; text headers and marker scans go a byte
    // at a time, so they are read through a small cache.
    int byte(qint64 pos)
    {
        if (pos < m_cacheStart || pos >= m_cacheStart + m_cache.size()) {
            if (pos < 0 || pos >= m_size)
                return -1;
            m_cacheStart = pos;
            m_cache = at(pos, qMin<qint64>(4096, m_size - pos));
            if (m_cache.isEmpty())
                return -1;
        }
        return quint8(m_cache.at(int(pos - m_cacheStart)));
    }

    // The position of the first byte `value` at or after `pos`, or -1 when
    // the window ends first: a JPEG's entropy-coded data are skipped so.
    qint64 find(qint64 pos, char value)
    {
        while (byte(pos) >= 0) {
            const int from = int(pos - m_cacheStart);
            const void *found = memchr(m_cache.constData() + from, value, size_t(m_cache.size() - from));
            if (found)
                return m_cacheStart + (static_cast<const char *>(found) - m_cache.constData());
            pos = m_cacheStart + m_cache.size();
        }
        return -1;
    }

private:
    QIODevice *m_device;
    qint64 m_start;
    qint64 m_size;
    QByteArray m_cache;
    qint64 m_cacheStart = 0;
};

quint32 u8(const QByteArray &b, int i) { return quint8(b.at(i)); }
quint32 le16(const QByteArray &b, int i) { return u8(b, i) | u8(b, i + 1) << 8; }
quint32 le24(const QByteArray &b, int i) { return le16(b, i) | u8(b, i + 2) << 16; }
quint32 le32(const QByteArray &b, int i) { return le16(b, i) | le16(b, i + 2) << 16; }
quint32 be16(const QByteArray &b, int i) { return u8(b, i) << 8 | u8(b, i + 1); }
quint32 be32(const QByteArray &b, int i) { return be16(b, i) << 16 | be16(b, i + 2); }

// The smallest size that holds every image a decoder makes for a picture.
struct Extent
{
    qint64 width = 0;
    qint64 height = 0;
    void take(qint64 w, qint64 h)
    {
        width = qMax(width, w);
        height = qMax(height, h);
    }
};

// Header values multiplied and added, for the measures that sum areas (MNG's)
// or metadata lengths: held at AreaCap once past it, far above any size Qt
// decodes, so nothing on the way overflows. Both operands are at least 0.
constexpr qint64 AreaCap = qint64(1) << 62;
qint64 cappedProduct(qint64 a, qint64 b)
{
    return a != 0 && b > AreaCap / a ? AreaCap : qMin(a * b, AreaCap);
}
qint64 cappedSum(qint64 a, qint64 b)
{
    a = qMin(a, AreaCap);
    return b > AreaCap - a ? AreaCap : a + b;
}

const char PngSignature[] = "\x89PNG\r\n\x1a\n";
const char MngSignature[] = "\x8aMNG\r\n\x1a\n";

bool startsWith(const QByteArray &bytes, const char *prefix, int length)
{
    return bytes.size() >= length && memcmp(bytes.constData(), prefix, size_t(length)) == 0;
}

// libpng allocates what IHDR declares, and IHDR must come first.
bool measurePngHeader(Source &src, Extent *extent)
{
    const QByteArray head = src.at(0, 24);
    if (!startsWith(head, PngSignature, 8) || be32(head, 8) != 13 || head.mid(12, 4) != "IHDR")
        return false;
    const quint32 w = be32(head, 16), h = be32(head, 20);
    if (w == 0 || h == 0 || w > INT_MAX || h > INT_MAX)
        return false;
    extent->take(w, h);
    return true;
}

// What libpng keeps of a PNG's ancillary chunks besides its pixels, and Qt
// copies into the picture: text, colour profiles, palette suggestions, Exif.
// Above this the picture is refused; none that a tool writes comes near it.
constexpr qint64 MaxAncillaryBytes = qint64(1) << 20;

// The bytes `data` inflates to, counted up to `limit` and no further: a
// chunk of a few kilobytes may inflate to gigabytes.
qint64 inflatedSize(Source &src, qint64 pos, qint64 length, qint64 limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return limit + 1;
    char out[16384];
    qint64 produced = 0;
    int result = Z_OK;
    for (qint64 at = 0; at < length && result == Z_OK && produced <= limit;) {
        QByteArray in = src.at(pos + at, qMin<qint64>(16384, length - at));
        if (in.isEmpty())
            break;
        at += in.size();
        stream.next_in = reinterpret_cast<Bytef *>(in.data());
        stream.avail_in = uInt(in.size());
        while (stream.avail_in > 0 && result == Z_OK && produced <= limit) {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            result = inflate(&stream, Z_NO_FLUSH);
            produced += qint64(sizeof out - stream.avail_out);
        }
    }
    inflateEnd(&stream);
    return produced;
}

// What one ancillary chunk of the PNG family costs the decoder that keeps
// it: a compressed one (zTXt, iTXt, iCCP) what it inflates to, counted up to
// `limit`, any other one as it stands.
qint64 ancillaryCost(Source &src, qint64 pos, const QByteArray &type, qint64 length, qint64 limit)
{
    if (type != "zTXt" && type != "iTXt" && type != "iCCP")
        return length;
    // The keyword and, for iTXt, its flags, language and translated keyword
    // come before the compressed text.
    const QByteArray lead = src.at(pos + 8, qMin<qint64>(length, 80 + 2 + 2 * 256));
    int start = lead.indexOf('\0') + 1;
    bool compressed = true;
    if (type == "iTXt" && start > 0) {
        compressed = start < lead.size() && lead.at(start) != 0;
        const int language = lead.indexOf('\0', start + 2);
        const int translated = language < 0 ? -1 : lead.indexOf('\0', language + 1);
        start = translated < 0 ? 0 : translated + 1;
    } else if (start > 0) {
        ++start; // the compression method
    }
    if (start <= 0 || !compressed)
        return length; // a broken one is dropped by the decoder, but counted all the same
    return start + inflatedSize(src, pos + 8 + start, length - start, limit);
}

// The ancillary chunks' cost as libpng keeps them; tRNS is part of the
// pixels. False when together they pass MaxAncillaryBytes.
bool pngAncillaryFits(Source &src)
{
    qint64 cost = 0;
    for (qint64 pos = 8; pos + 8 <= src.size() && cost <= MaxAncillaryBytes;) {
        const QByteArray head = src.at(pos, 8);
        const qint64 length = be32(head, 0);
        const QByteArray type = head.mid(4);
        if (type == "IEND")
            break;
        if (type.at(0) >= 'a' && type.at(0) <= 'z' && type != "tRNS")
            cost += ancillaryCost(src, pos, type, length, MaxAncillaryBytes - cost);
        pos += 12 + length;
    }
    return cost <= MaxAncillaryBytes;
}

// A PNG inside another picture (an icon's entry or element) is decoded as
// its bytes stand, ancillary chunks and all.
bool measurePng(Source &src, Extent *extent)
{
    return measurePngHeader(src, extent) && pngAncillaryFits(src);
}

// What the JPEG, WebP and TIFF decoders copy of a picture's metadata besides
// its pixels, and Qt after them: Qt has libjpeg keep every COM, APP1 (Exif,
// XMP) and APP2 (ICC) segment and joins the comments into text; its WebP
// handler reads the whole file, several times over; libtiff reads every tag's
// values and Qt copies the description into text. Tens of megabytes of it
// cost seconds and hundreds of megabytes to read. What cameras, phones and
// editors write stays far below: Exif is at most one 64 KB segment, an ICC
// profile or an extended XMP spans a few segments (a large printer profile
// is about a megabyte), and TIFF's strip tables for a picture within the
// pixel limit take some tens of kilobytes.
constexpr qint64 MaxMetadataBytes = qint64(4) << 20;

// The most scans a JPEG may have. Every scan of a progressive JPEG makes
// libjpeg pass over the whole coefficient buffer, so a few bytes a scan cost
// a pass each: a thousand empty scans take seconds. Encoders write far fewer:
// libjpeg(-turbo)'s default progression, which GIMP and most programs use,
// writes 10 scans for colour, 6 for grey and 2 + 4 a component up to four,
// Photoshop 3 to 5, and cjpeg's -scans script refuses more than 100 scans,
// the most any encoder here writes on request.
constexpr int MaxJpegScans = 100;

// libjpeg takes the first SOF before the first SOS; between markers it skips
// any bytes up to an 0xFF and any run of fill bytes, so the scan does too.
// After the frame it reads every scan up to EOI (or the end of the file,
// which it takes for one) before the first row comes out, so they are counted.
bool measureJpeg(Source &src, Extent *extent)
{
    if (src.byte(0) != 0xff || src.byte(1) != 0xd8)
        return false;
    bool framed = false;
    int scans = 0;
    qint64 metadata = 0;
    qint64 pos = 2;
    for (;;) {
        pos = src.find(pos, '\xff');
        if (pos < 0)
            break;
        int c;
        do
            c = src.byte(++pos);
        while (c == 0xff);
        if (c < 0)
            break;
        ++pos;
        if (!framed && (c == 0xd8 || c == 0xda))
            return false; // a second SOI, or the scan before any frame
        if (c == 0 || c == 0x01 || (c >= 0xd0 && c <= 0xd8))
            continue; // stuffed zero, TEM, RSTn and SOI: no length
        if (c == 0xd9)
            break;
        const QByteArray length = src.at(pos, 2);
        if (length.isEmpty() || be16(length, 0) < 2)
            break;
        if (!framed && c >= 0xc0 && c <= 0xcf && c != 0xc4 && c != 0xc8 && c != 0xcc) {
            const QByteArray sof = src.at(pos, 8);
            // A height of zero defers it to a DNL marker, which libjpeg refuses.
            if (sof.isEmpty() || be16(sof, 3) == 0 || be16(sof, 5) == 0)
                return false;
            extent->take(be16(sof, 5), be16(sof, 3));
            framed = true;
        } else if (c == 0xda && ++scans > MaxJpegScans) {
            return false;
        } else if (c == 0xfe || c == 0xe1 || c == 0xe2) {
            // libjpeg keeps these wherever they stand, between scans too.
            metadata = cappedSum(metadata, be16(length, 0));
            if (metadata > MaxMetadataBytes)
                return false;
        }
        pos += be16(length, 0);
    }
    return framed;
}

// Skips GIF data sub-blocks; false when the file ends inside them.
bool skipSubBlocks(Source &src, qint64 *pos)
{
    for (;;) {
        const int n = src.byte((*pos)++);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        *pos += n;
    }
}

// Qt's decoder makes its canvas (and its backing store within it) at the
// first frame: the logical screen, whatever the frame's size (Qt disbelieves
// only screens over ten times 16384, which 16 bits cannot declare), or the
// frame's right and bottom edges when the screen is empty. Later frames are
// clipped to the canvas; they are counted all the same.
bool measureGif(Source &src, Extent *extent)
{
    const QByteArray head = src.at(0, 13);
    if (!startsWith(head, "GIF87a", 6) && !startsWith(head, "GIF89a", 6))
        return false;
    qint64 screenWidth = le16(head, 6), screenHeight = le16(head, 8);
    qint64 pos = 13;
    if (u8(head, 10) & 0x80)
        pos += 3 * (2 << (u8(head, 10) & 7));
    bool framed = false;
    for (;;) {
        const int introducer = src.byte(pos++);
        if (introducer == ',') {
            const QByteArray d = src.at(pos, 9);
            if (d.isEmpty())
                break;
            const qint64 left = le16(d, 0), top = le16(d, 2), w = le16(d, 4), h = le16(d, 6);
            if (!framed) {
                if (screenWidth == 0)
                    screenWidth = left + w;
                if (screenHeight == 0)
                    screenHeight = top + h;
                extent->take(screenWidth, screenHeight);
                framed = true;
            }
            extent->take(left + w, top + h);
            pos += 9;
            if (u8(d, 8) & 0x80)
                pos += 3 * (2 << (u8(d, 8) & 7));
            ++pos; // LZW minimum code size
            if (!skipSubBlocks(src, &pos))
                break;
        } else if (introducer == '!') {
            ++pos; // label
            if (!skipSubBlocks(src, &pos))
                break;
        } else {
            break; // the trailer, the end of the file, or a block Qt stops at
        }
    }
    return framed && extent->width > 0 && extent->height > 0;
}

// Qt's BMP reader takes any header size but 40, 64, 108 and 124 for the old
// one with 16-bit sizes, and refuses more than 16384 x 16384.
bool measureBmp(Source &src, Extent *extent)
{
    const QByteArray head = src.at(0, 18);
    if (!startsWith(head, "BM", 2))
        return false;
    const quint32 infoSize = le32(head, 14);
    const bool wide = infoSize == 40 || infoSize == 64 || infoSize == 108 || infoSize == 124;
    const QByteArray info = src.at(14, wide ? (infoSize == 64 ? 40 : infoSize) : 12);
    if (info.isEmpty())
        return false;
    const qint64 w = wide ? qint32(le32(info, 4)) : qint16(le16(info, 4));
    const qint64 h = wide ? qint32(le32(info, 8)) : qint16(le16(info, 6));
    if (w <= 0 || h == 0 || h == INT_MIN || w * qAbs(h) > qint64(16384) * 16384)
        return false;
    extent->take(w, qAbs(h));
    return true;
}

// Qt's read_pbm_int: white space and '#' comments (to the end of the line)
// before the digits; the character after them is consumed, a '#' with its line.
qint64 pbmInt(Source &src, qint64 *pos)
{
    auto skipLine = [&] {
        int c;
        do
            c = src.byte((*pos)++);
        while (c >= 0 && c != '\n');
    };
    qint64 value = -1;
    for (;;) {
        const int c = src.byte((*pos)++);
        if (c < 0)
            break;
        const bool digit = c >= '0' && c <= '9';
        if (value >= 0) {
            if (!digit) {
                if (c == '#')
                    skipLine();
                break;
            }
            value = qMin<qint64>(value * 10 + (c - '0'), qint64(INT_MAX) + 1);
        } else if (digit) {
            value = c - '0';
        } else if (c == '#') {
            skipLine();
        } else if (!isspace(c)) {
            break;
        }
    }
    return value;
}

bool measurePpm(Source &src, QByteArray *format, Extent *extent)
{
    const QByteArray head = src.at(0, 3);
    if (head.isEmpty() || head.at(0) != 'P' || head.at(1) < '1' || head.at(1) > '6' || !isspace(u8(head, 2)))
        return false;
    const char type = head.at(1);
    qint64 pos = 3;
    const qint64 w = pbmInt(src, &pos), h = pbmInt(src, &pos);
    const bool bitmap = type == '1' || type == '4';
    const qint64 maxValue = bitmap ? 1 : pbmInt(src, &pos);
    if (w <= 0 || w > 32767 || h <= 0 || h > 32767 || maxValue <= 0 || maxValue > 0xffff)
        return false;
    *format = bitmap ? "pbm" : (type == '2' || type == '5') ? "pgm" : "ppm";
    extent->take(w, h);
    return true;
}

// A line as QIODevice::readLine(buf, 300) gives it: through the newline, at
// most 299 bytes.
QByteArray readLine(Source &src, qint64 *pos)
{
    QByteArray line;
    int c;
    while (line.size() < 299 && (c = src.byte(*pos)) >= 0) {
        ++*pos;
        line += char(c);
        if (c == '\n')
            break;
    }
    return line;
}

// "#define <name> <digits>", the number being the whole rest of the line
// but its last character, as Qt's XBM header reader takes it.
bool xbmDefine(QByteArray line, qint64 *value)
{
    line.chop(1);
    if (!line.startsWith("#define"))
        return false;
    int i = 7;
    auto run = [&](auto accept) {
        const int from = i;
        while (i < line.size() && accept(line.at(i)))
            ++i;
        return i > from;
    };
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto name = [](char c) { return isalnum(uchar(c)) || c == '.' || c == '_'; };
    if (!run(blank) || !run(name) || !run(blank) || i >= line.size() || !isdigit(uchar(line.at(i))))
        return false;
    bool ok = false;
    *value = line.mid(i).trimmed().toInt(&ok);
    return ok;
}

bool measureXbm(Source &src, Extent *extent)
{
    qint64 pos = 0, read = 0;
    QByteArray line;
    while (!line.startsWith('#')) {
        line = readLine(src, &pos);
        read += line.size();
        if (line.isEmpty() || line.size() >= 299 || read >= 4096)
            return false;
    }
    qint64 w = 0, h = 0;
    if (!xbmDefine(line, &w) || !xbmDefine(readLine(src, &pos), &h))
        return false;
    if (w <= 0 || w > 32767 || h <= 0 || h > 32767)
        return false;
    extent->take(w, h);
    return true;
}

// The first quoted string holds "<width> <height> <colours> <chars per pixel>",
// which Qt reads with sscanf: so does this, to take every number as Qt does.
bool measureXpm(Source &src, Extent *extent)
{
    if (!src.at(0, 6).startsWith("/* XPM"))
        return false;
    qint64 pos = 0;
    int c;
    while ((c = src.byte(pos++)) != '"') {
        if (c < 0)
            return false;
    }
    QByteArray values;
    while ((c = src.byte(pos++)) != '"') {
        if (c < 0 || values.size() > 4096)
            return false;
        values += char(c);
    }
    int w = 0, h = 0, colours = 0, cpp = 0;
    if (sscanf(values.constData(), "%d %d %d %d", &w, &h, &colours, &cpp) < 4)
        return false;
    if (w <= 0 || w > 32767 || h <= 0 || h > 32767 || colours <= 0 || colours > 64 * 64 * 64 * 64 || cpp <= 0 || cpp > 15)
        return false;
    extent->take(w, h);
    return true;
}

// The six values by which Qt's ICO reader knows an icon or cursor file, which
// has no signature: the directory's and its first entry's.
bool looksIco(Source &src)
{
    const QByteArray dir = src.at(0, 6 + 16);
    if (dir.isEmpty() || le16(dir, 0) != 0 || (le16(dir, 2) != 1 && le16(dir, 2) != 2))
        return false;
    const bool cursor = le16(dir, 2) == 2;
    return u8(dir, 9) == 0 && (le16(dir, 10) <= 1 || cursor) && (le16(dir, 12) <= 32 || cursor) && le32(dir, 14) >= 40;
}

// Every directory entry counts, not only the one a reader starts at. An entry
// holding a PNG is decoded whole from the entry's bytes, which Qt first reads
// into a buffer of the size the entry declares; a BMP entry takes its size
// from the entry or its info header, and Qt refuses it above 256.
bool measureIco(Source &src, QByteArray *format, Extent *extent)
{
    if (!looksIco(src))
        return false;
    const QByteArray dir = src.at(0, 6);
    const bool cursor = le16(dir, 2) == 2;
    const int count = int(le16(dir, 4));
    if (count == 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray entry = src.at(6 + 16 * i, 16);
        if (entry.isEmpty())
            return false;
        const quint32 length = le32(entry, 8), offset = le32(entry, 12);
        if (!src.holds(offset, length))
            return false;
        Source image = src.part(offset, length);
        if (image.at(0, 8) == QByteArray(PngSignature, 8)) {
            if (!measurePng(image, extent))
                return false;
            continue;
        }
        const QByteArray info = image.at(0, 40);
        if (info.isEmpty())
            return false;
        const qint64 w = u8(entry, 0) ? u8(entry, 0) : qint64(le32(info, 4));
        const qint64 h = u8(entry, 1) ? u8(entry, 1) : qint64(le32(info, 8) / 2);
        if (w >= 1 && w <= 256 && h >= 1 && h <= 256)
            extent->take(w, h);
    }
    *format = cursor ? "cur" : "ico";
    return extent->width > 0 && extent->height > 0;
}

// The side of a square whose area is `pixels`, -1 when it is none.
qint64 squareSide(qint64 pixels)
{
    const qint64 side = qint64(std::sqrt(double(pixels)));
    for (qint64 s = qMax<qint64>(side - 1, 0); s <= side + 1; ++s) {
        if (s * s == pixels)
            return s;
    }
    return -1;
}

// The size Qt's reader gives a raw (uncompressed) ICNS element. It reads the
// type as <letters><group letter><depth digits><mask "#" or "mk">, and sizes
// the element from its data length alone, whatever the type stands for: the
// square that the length holds at the depth, alone or beside a mask of as
// many bytes, when its side is a multiple of 16 or a power of two from 16 up.
// Failing that a mini icon ('m') is 16 x 12, and a 32-bit one is of its
// group's side, decoded as RLE. A mask alone is decoded only onto an icon of
// its own size, and depths other than 1, 4, 8 and 32 not at all, so neither
// counts.
QSize rawIcnsSize(const QByteArray &type, qint64 length)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z|A-Z]{0,4}([a-z|A-Z])(\\d{0,2})([#mk]{0,2})$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(type));
    if (!match.hasMatch())
        return QSize();
    const char group = match.captured(1).at(0).toLatin1();
    const QString mask = match.captured(3);
    int depth = match.captured(2).toInt();
    if (depth == 0)
        depth = mask == QLatin1String("mk") ? 8 : 1;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 32)
        return QSize();
    auto iconSide = [](qint64 pixels) {
        const qint64 side = squareSide(pixels);
        return side % 16 == 0 || (side >= 16 && (side & (side - 1)) == 0) ? side : -1;
    };
    // The length is at most 32 bits, so eight times it cannot overflow.
    const qint64 pixels = 8 * length % depth == 0 ? 8 * length / depth : -1;
    qint64 side = pixels >= 0 ? iconSide(pixels) : -1;
    if (side >= 0)
        return mask.isEmpty() ? QSize(int(side), int(side)) : QSize();
    side = pixels >= 0 && pixels % 2 == 0 ? iconSide(pixels / 2) : -1;
    if (side >= 0)
        return QSize(int(side), int(side));
    if (group == 'm')
        return QSize(16, 12);
    if (depth == 32) {
        side = group == 's' ? 16 : group == 'l' ? 32 : group == 'h' ? 48 : group == 't' ? 128 : 0;
        if (side)
            return QSize(int(side), int(side));
    }
    return QSize();
}

// An ICNS element: a PNG decoded whole whatever its type says (JPEG 2000
// has no reader here and decodes to nothing), else raw or packed pixels of
// the size Qt's reader gives them. Qt's reader takes no other picture format
// in an element.
bool measureIcnsElement(Source &src, const QByteArray &type, qint64 offset, qint64 length, Extent *extent)
{
    if (!src.holds(offset, length))
        return false;
    Source element = src.part(offset, length);
    const QByteArray magic = element.at(0, 12);
    if (startsWith(magic, "\0\0\0\x0cjP  \r\n\x87\n", 12) || startsWith(magic, "\xff\x4f\xff\x51", 4))
        return true;
    if (startsWith(magic, PngSignature, 8))
        return measurePng(element, extent);
    const QSize size = rawIcnsSize(type, length);
    if (size.isValid())
        extent->take(size.width(), size.height());
    return true;
}

// Every element counts, those a table of contents names as well as those
// that follow one another, since the reader takes the places the table gives.
// Qt's reader refuses a file shorter than it declares, but reads elements
// past a declared end up to the file's own; an element it cannot place it
// reads into a buffer of the length declared, so none may reach past the end.
bool measureIcns(Source &src, Extent *extent)
{
    const QByteArray head = src.at(0, 8);
    if (!startsWith(head, "icns", 4) || be32(head, 4) > src.size())
        return false;
    const qint64 end = src.size();
    for (qint64 pos = 8; pos + 8 <= end;) {
        const QByteArray block = src.at(pos, 8);
        if (block.isEmpty())
            return false;
        const qint64 length = be32(block, 4);
        if (length < 8 || length > end - pos)
            return false;
        const QByteArray type = block.left(4);
        if (type == "TOC ") {
            qint64 place = pos + length;
            for (qint64 i = pos + 8; i + 8 <= pos + length; i += 8) {
                const QByteArray listed = src.at(i, 8);
                if (listed.isEmpty())
                    return false;
                const qint64 listedLength = be32(listed, 4);
                if (listedLength < 8 || !measureIcnsElement(src, listed.left(4), place + 8, listedLength - 8, extent))
                    return false;
                place += listedLength;
            }
        } else if (type != "icnV" && type != "name" && type != "info") {
            if (!measureIcnsElement(src, type, pos + 8, length - 8, extent))
                return false;
        }
        pos += length;
    }
    return extent->width > 0 && extent->height > 0;
}

// libmng keeps every image (and delta block) an MNG embeds for the whole of
// the decoding, each image twice once it is a defined object, beside the
// frame MHDR declares: for this format the bound's area is the sum of them
// all, at the largest width of any. It reads each chunk into a buffer of the
// declared length, and magnifies objects by the MAGN factors, each time from
// their size so far: the factors are taken at their largest and multiplied.
// A loop can magnify again at every turn, so magnification in one is refused.
bool measureMng(Source &src, Extent *extent)
{
    if (src.at(0, 8) != QByteArray(MngSignature, 8))
        return false;
    Extent frame, images;
    qint64 area = 0, magnification = 1, text = 0;
    bool looped = false;
    for (qint64 pos = 8;;) {
        const QByteArray head = src.at(pos, 8);
        if (head.isEmpty())
            return false;
        const qint64 length = be32(head, 0);
        const QByteArray type = head.mid(4);
        if (length > INT_MAX || !src.holds(pos + 8, length + 4) || (pos == 8 && type != "MHDR"))
            return false;
        const bool image = type == "IHDR" || type == "JHDR" || type == "BASI";
        if (type == "MHDR" || image || (type == "DHDR" && length >= 12)) {
            const QByteArray size = type == "DHDR" ? src.at(pos + 8 + 4, 8) : src.at(pos + 8, 8);
            if (size.isEmpty() || be32(size, 0) > INT_MAX || be32(size, 4) > INT_MAX)
                return false;
            (type == "MHDR" ? frame : images).take(be32(size, 0), be32(size, 4));
            if (type != "MHDR")
                area = cappedSum(area, cappedProduct(2 * qint64(be32(size, 0)), be32(size, 4)));
            if (area >= AreaCap)
                return false;
        } else if (type == "LOOP") {
            looped = true;
        } else if (type == "MAGN") {
            const QByteArray magn = src.at(pos + 8, qMin<qint64>(length, 18));
            qint64 factor = 1;
            for (int at : {5, 7, 9, 11, 13, 15}) {
                if (at + 2 <= magn.size())
                    factor = qMax<qint64>(factor, be16(magn, at));
            }
            magnification *= factor;
            if (magnification > 65535 || (looped && factor > 1))
                return false;
        } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            // libmng hands every text chunk, inflated, to Qt, which copies
            // it into the picture.
            text = cappedSum(text, ancillaryCost(src, pos, type, length, MaxMetadataBytes - text));
            if (text > MaxMetadataBytes)
                return false;
        } else if (type == "MEND") {
            break;
        }
        pos += 12 + length;
    }
    const qint64 w = qMax(frame.width, images.width * magnification);
    if (w <= 0 || w > INT_MAX)
        return false;
    area = cappedSum(cappedProduct(cappedProduct(area, magnification), magnification),
                     cappedProduct(frame.width, frame.height));
    const qint64 h = qMax(qMax(frame.height, images.height * magnification), (area + w - 1) / w);
    if (h <= 0 || h > INT_MAX)
        return false;
    extent->take(w, h);
    return true;
}

// Qt's TGA reader takes only TGA 2.0 files (with the footer), uncompressed
// true colour, up to 8192 x 8192, and makes an image of the header's size.
bool measureTga(Source &src, Extent *extent)
{
    const QByteArray head = src.at(0, 18);
    if (head.isEmpty() || src.size() < 18 + 26 || src.at(src.size() - 18, 16) != "TRUEVISION-XFILE")
        return false;
    const int depth = int(u8(head, 16));
    if (u8(head, 2) != 2 || (depth != 16 && depth != 24 && depth != 32))
        return false;
    const qint64 w = le16(head, 12), h = le16(head, 14);
    if (w == 0 || h == 0 || w * h > qint64(8192) * 8192)
        return false;
    // Qt's reader passes over a colour map one read at a time, each costing
    // a microsecond or more, and a few header bytes ask for millions; it
    // does not find the pixels after one either (a true-colour file with a
    // small colour map before its pixels decodes black), so none is taken.
    if (u8(head, 1) == 1 && le16(head, 5) != 0 && u8(head, 7) != 0)
        return false;
    extent->take(w, h);
    return true;
}

// Type 0 only; Qt takes a WBMP only when its data are exactly the size its
// header declares.
bool measureWbmp(Source &src, Extent *extent)
{
    if (src.byte(0) != 0 || src.byte(1) != 0)
        return false;
    qint64 pos = 2;
    qint64 size[2];
    for (qint64 &n : size) {
        n = 0;
        int c, count = 0;
        do {
            c = src.byte(pos++);
            if (c < 0 || ++count > 4)
                return false;
            n = n << 7 | (c & 0x7f);
        } while (c & 0x80);
    }
    if (size[0] == 0 || size[1] == 0 || size[1] * ((size[0] + 7) / 8) != src.size() - pos)
        return false;
    extent->take(size[0], size[1]);
    return true;
}

// The first directory, which the reader decodes. libtiff works in strips or
// tiles, and a tile can be declared larger than the image; samples beyond
// eight or wider than 16 bits make buffers no picture here needs.
bool measureTiff(Source &src, Extent *extent)
{
    const QByteArray head = src.at(0, 8);
    const bool little = startsWith(head, "II*\0", 4);
    if (!little && !startsWith(head, "MM\0*", 4))
        return false;
    auto u16 = [little](const QByteArray &b, int i) { return little ? le16(b, i) : be16(b, i); };
    auto u32 = [little](const QByteArray &b, int i) { return little ? le32(b, i) : be32(b, i); };
    const qint64 directory = u32(head, 4);
    const QByteArray countBytes = src.at(directory, 2);
    if (countBytes.isEmpty())
        return false;
    const QByteArray entries = src.at(directory + 2, 12 * qint64(u16(countBytes, 0)));
    if (entries.isEmpty())
        return false;
    qint64 width = 0, height = 0, tileWidth = 0, tileHeight = 0, samples = 1, bits = 1, values = 0;
    for (int e = 0; e + 12 <= entries.size(); e += 12) {
        const quint32 tag = u16(entries, e), type = u16(entries, e + 2), count = u32(entries, e + 4);
        // libtiff reads the values of every tag, known or not, at the size
        // of their type (a type it does not know counts at the widest).
        const int typeBytes = type == 1 || type == 2 || type == 6 || type == 7 ? 1 : type == 3 || type == 8 ? 2
                            : type == 4 || type == 9 || type == 11 || type == 13 ? 4 : 8;
        values = cappedSum(values, cappedProduct(count, typeBytes));
        if (values > MaxMetadataBytes)
            return false;
        qint64 *field = tag == 256 ? &width : tag == 257 ? &height : tag == 258 ? &bits : tag == 277 ? &samples
                      : tag == 322 ? &tileWidth : tag == 323 ? &tileHeight : nullptr;
        if (!field)
            continue;
        // libtiff takes these in other integer types too; a value this reads
        // otherwise than libtiff would is refused rather than passed over.
        const int unit = type == 3 ? 2 : 4;
        if ((type != 3 && type != 4) || count == 0 || (qint64(count) * unit > 4 && tag != 258))
            return false;
        QByteArray fieldValues = entries.mid(e + 8, 4);
        if (qint64(count) * unit > 4) {
            fieldValues = src.at(u32(entries, e + 8), qint64(count) * unit);
            if (fieldValues.isEmpty())
                return false;
        }
        // A tag given twice, or a list of values, counts at its largest.
        for (qint64 i = 0; i < count; ++i)
            *field = qMax<qint64>(*field, unit == 2 ? u16(fieldValues, int(2 * i)) : u32(fieldValues, int(4 * i)));
    }
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX || samples > 8 || bits > 16)
        return false;
    extent->take(qMax(width, tileWidth), qMax(height, tileHeight));
    return true;
}

// The size in a VP8 or VP8L bitstream chunk's payload.
void webpBitstream(const QByteArray &type, const QByteArray &payload, Extent *extent)
{
    if (type == "VP8 " && payload.size() >= 10 && startsWith(payload.mid(3), "\x9d\x01\x2a", 3)) {
        extent->take(le16(payload, 6) & 0x3fff, le16(payload, 8) & 0x3fff);
        return;
    }
    if (type == "VP8L" && payload.size() >= 5 && u8(payload, 0) == 0x2f) {
        const quint32 bits = le32(payload, 1);
        extent->take((bits & 0x3fff) + 1, (bits >> 14 & 0x3fff) + 1);
    }
}

// The canvas of an extended file, every animation frame on it and every
// bitstream in it, whichever is largest.
bool measureWebp(Source &src, Extent *extent)
{
    const QByteArray head = src.at(0, 12);
    if (!startsWith(head, "RIFF", 4) || head.mid(8) != "WEBP")
        return false;
    const qint64 end = qMin<qint64>(qint64(le32(head, 4)) + 8, src.size());
    qint64 metadata = 0;
    for (qint64 pos = 12; pos + 8 <= end;) {
        const QByteArray chunk = src.at(pos, 8);
        if (chunk.isEmpty())
            return false;
        const QByteArray type = chunk.left(4);
        const qint64 length = le32(chunk, 4);
        if (length > end - pos - 8)
            return false;
        if (type == "VP8X") {
            const QByteArray x = src.at(pos + 8, 10);
            if (x.isEmpty())
                return false;
            extent->take(qint64(le24(x, 4)) + 1, qint64(le24(x, 7)) + 1);
        } else if (type == "ANMF") {
            const QByteArray frame = src.at(pos + 8, 16);
            if (frame.isEmpty())
                return false;
            extent->take(2 * qint64(le24(frame, 0)) + le24(frame, 6) + 1, 2 * qint64(le24(frame, 3)) + le24(frame, 9) + 1);
            for (qint64 sub = pos + 8 + 16; sub + 8 <= pos + 8 + length;) {
                const QByteArray subChunk = src.at(sub, 8);
                if (subChunk.isEmpty())
                    return false;
                const qint64 subLength = le32(subChunk, 4);
                if (subLength > pos + 8 + length - sub - 8)
                    return false;
                webpBitstream(subChunk.left(4), src.at(sub + 8, qMin<qint64>(subLength, 10)), extent);
                sub += 8 + subLength + (subLength & 1);
            }
        } else if (type == "VP8 " || type == "VP8L") {
            webpBitstream(type, src.at(pos + 8, qMin<qint64>(length, 10)), extent);
        } else if (type != "ALPH" && type != "ANIM") {
            // EXIF, XMP, ICCP and chunks of no known kind carry no pixels.
            metadata = cappedSum(metadata, length);
            if (metadata > MaxMetadataBytes)
                return false;
        }
        pos += 8 + length + (length & 1);
    }
    // A canvas alone counts: an animation's canvas is made before its frames.
    return extent->width > 0 && extent->height > 0;
}

// The formats in the order Qt's reader tries them on the content: those with
// a signature of their own, then those with a weak one (ICO, TGA, WBMP) in the
// order of their plug-ins with the one the suffix names first, then XBM,
// which has none. A file that passes for an icon is one for Qt's reader, even
// when it then fails as one (an uncompressed TGA without an image ID does).
bool measureContent(Source &src, const QByteArray &suffix, QByteArray *format, Extent *extent)
{
    const QByteArray magic = src.at(0, qMin<qint64>(8, src.size()));
    auto as = [format](const char *name, bool measured) {
        *format = name;
        return measured;
    };
    // The reader hands a PNG file's decoder only the chunks that make pixels.
    if (startsWith(magic, PngSignature, 8))
        return as("png", measurePngHeader(src, extent));
    if (startsWith(magic, "\xff\xd8", 2))
        return as("jpeg", measureJpeg(src, extent));
    if (startsWith(magic, "GIF8", 4))
        return as("gif", measureGif(src, extent));
    if (startsWith(magic, MngSignature, 8))
        return as("mng", measureMng(src, extent));
    if (startsWith(magic, "II*\0", 4) || startsWith(magic, "MM\0*", 4))
        return as("tiff", measureTiff(src, extent));
    if (startsWith(magic, "RIFF", 4))
        return as("webp", measureWebp(src, extent));
    if (startsWith(magic, "BM", 2))
        return as("bmp", measureBmp(src, extent));
    if (startsWith(magic, "/* XPM", 6))
        return as("xpm", measureXpm(src, extent));
    if (startsWith(magic, "icns", 4))
        return as("icns", measureIcns(src, extent));
    if (magic.size() >= 2 && magic.at(0) == 'P' && magic.at(1) >= '1' && magic.at(1) <= '6')
        return measurePpm(src, format, extent);
    // The weak measures take nothing into the extent unless they succeed.
    if (suffix == "tga" && measureTga(src, extent))
        return as("tga", true);
    if (suffix == "wbmp" && measureWbmp(src, extent))
        return as("wbmp", true);
    if (looksIco(src))
        return measureIco(src, format, extent);
    if (measureTga(src, extent))
        return as("tga", true);
    if (measureWbmp(src, extent))
        return as("wbmp", true);
    return as("xbm", measureXbm(src, extent));
}

} // namespace

bool measure(QIODevice *device, const QByteArray &suffix, Bound *bound)
{
    if (!device || !device->isReadable() || device->isSequential())
        return false;
    Source src(device, 0, device->size());
    QByteArray format;
    Extent extent;
    const bool measured = measureContent(src, suffix, &format, &extent);
    device->seek(0);
    if (!measured || extent.width <= 0 || extent.height <= 0 || extent.width > INT_MAX || extent.height > INT_MAX)
        return false;
    bound->format = format;
    bound->size = QSize(int(extent.width), int(extent.height));
    return true;
}

} // namespace PictureSize
