// Measures each input as a picture file, with no suffix and with each suffix
// that decides a format (tga, wbmp), and aborts when the measure leaves the
// device anywhere but at its start, or when a picture it measured small
// decodes, with the handler it named, to anything larger than the bound.
// Larger bounds are not decoded: the run would be spent decoding.
// make_picture_seeds writes a small picture of every measured format;
// fuzz/pictures holds what it wrote. Decoders' own leaks (libmng leaks on
// some broken files) are not the measure's, hence -detect_leaks=0:
//
//   make_picture_seeds CORPUS
//   fuzz_picturesize -detect_leaks=0 -dict=fuzz/pictures.dict -max_len=65536 -max_total_time=600 CORPUS
#include "picturesize.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void fail(const char *what, const QByteArray &format, const QSize &bound, const QSize &decoded)
{
    std::fprintf(stderr, "fuzz_picturesize: %s: %s bound %dx%d decoded %dx%d\n", what, format.constData(), bound.width(),
                 bound.height(), decoded.width(), decoded.height());
    std::abort();
}

// As the reader allows: a decoded picture may come out turned by a quarter.
bool fits(const QSize &size, const QSize &bound)
{
    return (size.width() <= bound.width() && size.height() <= bound.height())
           || (size.width() <= bound.height() && size.height() <= bound.width());
}

constexpr qint64 MaxDecodedPixels = 512 * 512;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    for (const char *suffix : {"", "tga", "wbmp"}) {
        QBuffer buffer;
        buffer.setData(input);
        buffer.open(QIODevice::ReadOnly);
        PictureSize::Bound bound;
        const bool measured = PictureSize::measure(&buffer, suffix, &bound);
        if (buffer.pos() != 0)
            fail("device left off its start", bound.format, bound.size, QSize());
        if (!measured)
            continue;
        if (bound.size.isEmpty())
            fail("empty bound", bound.format, bound.size, QSize());
        if (qint64(bound.size.width()) * bound.size.height() > MaxDecodedPixels)
            continue;
        QImageReader reader(&buffer, bound.format);
        reader.setAutoDetectImageFormat(false);
        for (int i = 0; i < 4; ++i) {
            const QImage image = reader.read();
            if (image.isNull())
                break;
            if (!fits(image.size(), bound.size))
                fail("decoded larger than measured", bound.format, bound.size, image.size());
            if (!reader.jumpToNextImage() && !reader.supportsAnimation())
                break;
        }
    }
    return 0;
}
