#include "picturereader.h"

#include "picturesize.h"

#include <QFile>
#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include <zlib.h>

namespace PictureReader {

namespace {

quint32 bigEndian32(const char *bytes)
{
    return quint32(quint8(bytes[0])) << 24 | quint32(quint8(bytes[1])) << 16 | quint32(quint8(bytes[2])) << 8
           | quint32(quint8(bytes[3]));
}

// A PNG file as its decoder is handed it: the signature, the critical chunks
// and tRNS up to the end of the IDAT run, then an IEND. libpng inflates and
// keeps every text chunk, colour profile and palette suggestion, and Qt
// copies them into the picture, so a file of a few kilobytes could cost
// hundreds of megabytes that no pixel needs; without them the decoder makes
// the same pixels. The chunks are read from the file as the decoder asks,
// never copied, and nothing after the pixels is read at all.
class PngPixels : public QIODevice
{
public:
    explicit PngPixels(QFile *file) : m_file(file) {}

    bool open()
    {
        char head[8];
        if (!m_file->seek(0) || m_file->read(head, 8) != 8)
            return false;
        take(0, 8);
        const qint64 end = m_file->size();
        bool pixels = false;
        for (qint64 pos = 8; pos < end;) {
            if (!m_file->seek(pos) || m_file->read(head, 8) != 8) {
                take(pos, end - pos); // the decoder fails on a cut chunk as it would on the file
                break;
            }
            const qint64 length = bigEndian32(head);
            const bool idat = memcmp(head + 4, "IDAT", 4) == 0;
            if (pixels && !idat)
                break;
            if (memcmp(head + 4, "IEND", 4) == 0)
                break;
            pixels = idat;
            const qint64 next = qMin(end, pos + 12 + length);
            // Critical chunks (an upper-case first letter) make the picture,
            // or make the decoder refuse it as it would refuse the file.
            if ((head[4] >= 'A' && head[4] <= 'Z') || memcmp(head + 4, "tRNS", 4) == 0)
                take(pos, next - pos);
            pos = next;
        }
        m_segments.append({-1, 12});
        m_size = 0;
        for (Segment &s : m_segments) {
            s.start = m_size;
            m_size += s.length;
        }
        m_file->seek(0);
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

    bool seek(qint64 pos) override
    {
        if (pos < 0 || pos > m_size || !QIODevice::seek(pos))
            return false;
        m_pos = pos;
        return true;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        static const char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', char(0xae), 0x42, 0x60, char(0x82)};
        // The decoder reads a few bytes at a time, and a file may hold
        // thousands of stretches: each read starts at the one it lies in.
        auto s = std::upper_bound(m_segments.cbegin(), m_segments.cend(), m_pos,
                                  [](qint64 pos, const Segment &segment) { return pos < segment.start; });
        qint64 done = 0;
        for (s = s == m_segments.cbegin() ? s : s - 1; s != m_segments.cend() && done < maxSize; ++s) {
            if (m_pos >= s->start + s->length)
                continue;
            const qint64 offset = m_pos - s->start;
            const qint64 n = qMin(maxSize - done, s->length - offset);
            if (s->from < 0) {
                memcpy(data + done, iend + offset, size_t(n));
            } else if (!m_file->seek(s->from + offset) || m_file->read(data + done, n) != n) {
                return done > 0 ? done : -1;
            }
            done += n;
            m_pos += n;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Segment
    {
        qint64 from; // in the file; -1 for the IEND made here
        qint64 length;
        qint64 start = 0; // in what the decoder is handed
    };

    // Neighbouring chunks the decoder is handed are read as one stretch.
    void take(qint64 from, qint64 length)
    {
        if (!m_segments.isEmpty() && m_segments.last().from + m_segments.last().length == from)
            m_segments.last().length += length;
        else
            m_segments.append({from, length});
    }

    QFile *m_file;
    QVector<Segment> m_segments;
    qint64 m_size = 0;
    qint64 m_pos = 0;
};

// The pixels of `image` without its text, which a decoder copies from the
// file and which no cell or print shows.
QImage pixelsOnly(const QImage &image)
{
    QImage bare(image.size(), image.format());
    if (bare.isNull())
        return QImage();
    bare.setColorTable(image.colorTable());
    const size_t line = size_t(qMin(image.bytesPerLine(), bare.bytesPerLine()));
    for (int y = 0; y < image.height(); ++y)
        memcpy(bare.scanLine(y), image.constScanLine(y), line);
    return bare;
}

// A decoded picture may come out turned by a quarter (an orientation the
// handler applies), never larger.
bool fits(const QSize &size, const QSize &bound)
{
    return (size.width() <= bound.width() && size.height() <= bound.height())
           || (size.width() <= bound.height() && size.height() <= bound.width());
}

// The largest SVG document handed to its handler, after inflating an SVGZ:
// the handler builds the whole document tree before it tells the size.
constexpr qint64 MaxSvgBytes = qint64(4) << 20;

// What Qt's SVG handler takes for its own, from the first bytes as it does.
bool looksSvg(QFile *file)
{
    const QByteArray head = file->peek(16);
    return head.startsWith("\x1f\x8b") || head.contains("<?xml") || head.contains("<svg") || head.contains("<!--")
           || head.contains("<!DOCTYPE svg");
}

// The SVG document in `file`, an SVGZ inflated, or an empty array when it
// is larger than MaxSvgBytes or its compression is broken. A document
// that is itself compressed again is refused: the handler would inflate it
// without a bound.
QByteArray svgDocument(QFile *file)
{
    const QByteArray head = file->peek(2);
    if (!head.startsWith("\x1f\x8b")) {
        const QByteArray bytes = file->read(MaxSvgBytes + 1);
        return bytes.size() > MaxSvgBytes ? QByteArray() : bytes;
    }
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return QByteArray();
    QByteArray document;
    char in[16384];
    char out[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        const qint64 n = file->read(in, sizeof in);
        if (n <= 0)
            break;
        stream.next_in = reinterpret_cast<Bytef *>(in);
        stream.avail_in = uInt(n);
        while (stream.avail_in > 0 && result == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            result = inflate(&stream, Z_NO_FLUSH);
            document.append(out, int(sizeof out - stream.avail_out));
            if (document.size() > MaxSvgBytes)
                result = Z_MEM_ERROR;
        }
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || document.startsWith("\x1f\x8b"))
        return QByteArray();
    return document;
}

// Whether no element of `document` names a picture: Qt's SVG handler decodes
// an <image> (embedded or any local file it names) whole, past every bound
// here, so a document with one is refused, as is one that does not parse.
bool svgWithoutImages(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("image"))
            return false;
    }
    return !xml.hasError();
}

// An SVG has no size in any header: its handler parses the document and
// renders it at the size that gives. Only the part asked for is rendered,
// into an image of that part's size.
bool readSvg(QFile *file, QImage *image, const Part &part)
{
    QByteArray document = svgDocument(file);
    if (document.isEmpty() || !svgWithoutImages(document))
        return false;
    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.isEmpty() || qint64(size.width()) * size.height() > MaxPixels || !reader.supportsOption(QImageIOHandler::ClipRect))
        return false;
    const QRect whole(QPoint(0, 0), size);
    const QRect wanted = part ? part(size) : whole;
    if (wanted != whole)
        reader.setClipRect(wanted);
    QImage decoded = reader.read();
    if (decoded.isNull() || decoded.size() != wanted.size())
        return false;
    *image = std::move(decoded);
    return true;
}

bool svgReadable()
{
    static const bool readable = QImageReader::supportedImageFormats().contains("svg");
    return readable;
}

} // namespace

bool read(QFile *file, QImage *image, const Part &part)
{
    PictureSize::Bound bound;
    const QByteArray suffix = QFileInfo(file->fileName()).suffix().toLower().toLatin1();
    if (!PictureSize::measure(file, suffix, &bound))
        return svgReadable() && looksSvg(file) && readSvg(file, image, part);
    if (qint64(bound.size.width()) * bound.size.height() > MaxPixels)
        return false;
    // Only the handler that was measured may decode: another one chosen by
    // the content or the suffix could allocate what nothing measured.
    PngPixels png(file);
    if (bound.format == "png" && !png.open())
        return false;
    QImageReader reader(bound.format == "png" ? static_cast<QIODevice *>(&png) : file, bound.format);
    reader.setAutoDetectImageFormat(false);
    const QRect whole(QPoint(0, 0), bound.size);
    const QRect wanted = part ? part(bound.size) : whole;
    // Only a handler that cuts while decoding is handed the part: for the
    // others Qt's reader decodes the whole picture and cuts it itself, which
    // would hide a decoded picture larger than its headers said.
    const bool cutWhileDecoding = wanted != whole && reader.supportsOption(QImageIOHandler::ClipRect);
    if (cutWhileDecoding)
        reader.setClipRect(wanted);
    QImage decoded = reader.read();
    if (decoded.isNull() || !fits(decoded.size(), cutWhileDecoding ? wanted.size() : bound.size))
        return false;
    if (!cutWhileDecoding && wanted != whole)
        decoded = decoded.copy(wanted);
    // A colour profile is dropped in place; text (a JPEG's comments, an
    // icon's PNG) only with a copy of the pixels.
    decoded.setColorSpace(QColorSpace());
    if (!decoded.textKeys().isEmpty())
        decoded = pixelsOnly(decoded);
    if (decoded.isNull())
        return false;
    *image = std::move(decoded);
    return true;
}

bool openRegular(const QString &name, QFile *file)
{
    struct stat status;
    if (::stat(QFile::encodeName(name).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    file->setFileName(name);
    return file->open(QIODevice::ReadOnly);
}

bool read(const QString &path, QImage *image, const Part &part)
{
    QFile file;
    return openRegular(path, &file) && read(&file, image, part);
}

bool openPicture(const QString &base, QFile *file)
{
    // Once per record, and most of the cost of a record without a picture.
    static const QList<QByteArray> others = [] {
        QList<QByteArray> formats = QImageReader::supportedImageFormats();
        formats.removeAll("png");
        return formats;
    }();
    if (openRegular(base + QLatin1String(".png"), file) || openRegular(base, file))
        return true;
    for (const QByteArray &suffix : others) {
        if (openRegular(base + QLatin1Char('.') + QLatin1String(suffix), file))
            return true;
    }
    return false;
}

} // namespace PictureReader
