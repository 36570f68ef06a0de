#include "picturesize.h"

#include <QImage>
#include <QImageReader>
#include <QIODevice>

namespace PictureSize {

// Takes the handlers' own word for the size, which a picture can understate.
bool measure(QIODevice *device, const QByteArray &suffix, Bound *bound)
{
    const qint64 start = device->pos();
    QByteArray format = QImageReader(device).format();
    device->seek(start);
    // Neither carries a signature: Qt's reader takes them by the suffix.
    if (format.isEmpty() && (suffix == "tga" || suffix == "wbmp"))
        format = suffix;
    if (format.isEmpty())
        return false;
    QImageReader reader(device, format);
    reader.setAutoDetectImageFormat(false);
    QSize size = reader.size();
    // A handler that declares no size (ICNS) tells it only once decoded.
    if (!size.isValid()) {
        device->seek(start);
        size = reader.read().size();
    }
    device->seek(start);
    if (size.isEmpty())
        return false;
    bound->format = format;
    bound->size = size;
    return true;
}

} // namespace PictureSize
