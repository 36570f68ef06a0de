#include "picturereader.h"

#include "picturesize.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>

namespace PictureReader {

namespace {

// A decoded picture may come out turned by a quarter (an orientation the
// handler applies), never larger.
bool fits(const QSize &size, const QSize &bound)
{
    return (size.width() <= bound.width() && size.height() <= bound.height())
           || (size.width() <= bound.height() && size.height() <= bound.width());
}

} // namespace

bool read(QFile *file, QImage *image, const Part &part)
{
    PictureSize::Bound bound;
    const QByteArray suffix = QFileInfo(file->fileName()).suffix().toLower().toLatin1();
    if (!PictureSize::measure(file, suffix, &bound))
        return false;
    if (qint64(bound.size.width()) * bound.size.height() > MaxPixels)
        return false;
    // Only the handler that was measured may decode: another one chosen by
    // the content or the suffix could allocate what nothing measured.
    QImageReader reader(file, bound.format);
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
    *image = std::move(decoded);
    return true;
}

bool read(const QString &path, QImage *image, const Part &part)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && read(&file, image, part);
}

bool openPicture(const QString &base, QFile *file)
{
    // Once per record, and most of the cost of a record without a picture.
    static const QList<QByteArray> others = [] {
        QList<QByteArray> formats = QImageReader::supportedImageFormats();
        formats.removeAll("png");
        return formats;
    }();
    file->setFileName(base + QLatin1String(".png"));
    if (file->open(QIODevice::ReadOnly))
        return true;
    file->setFileName(base);
    if (file->open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray &suffix : others) {
        file->setFileName(base + QLatin1Char('.') + QLatin1String(suffix));
        if (file->open(QIODevice::ReadOnly))
            return true;
    }
    return false;
}

} // namespace PictureReader
