#ifndef PICTURESIZE_H
#define PICTURESIZE_H

#include <QByteArray>
#include <QSize>

class QIODevice;

// What decoding a picture file costs, learnt from its headers alone.
namespace PictureSize {

struct Bound
{
    // Qt image format name: "png", "jpeg", "gif", "bmp", "pbm", "pgm", "ppm", "xbm", "xpm", "ico", "cur",
    // "icns", "mng", "tga", "tiff", "wbmp", "webp".
    QByteArray format;
    QSize size; // the largest image the decoder makes
};

// Learns from the headers of the picture in `device` (open for reading,
// random access; left at its start) what decoding it with Qt's handler for
// Bound::format would allocate; `suffix` (lower case, no dot, may be empty)
// decides tga/wbmp as Qt's reader does. False when the content is of no
// format measured here, or its headers are broken.
bool measure(QIODevice *device, const QByteArray &suffix, Bound *bound);

} // namespace PictureSize

#endif // PICTURESIZE_H
