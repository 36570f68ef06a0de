#ifndef PICTURESIZE_H
#define PICTURESIZE_H

#include <QByteArray>
#include <QSize>

class QIODevice;

// What decoding a picture will cost, learnt from its headers alone. A picture
// from a received catalogue can declare one size and decode to another (a GIF
// frame on a far larger screen, an icon entry wrapping a huge PNG), so the
// size a reader reports is not enough to refuse it before it is decoded.
// MNG's decoder keeps every image the file embeds while it decodes, so for
// an MNG the bound's area is theirs together, at the widest of them.
namespace PictureSize {

struct Bound
{
    QByteArray format; // the Qt image format name whose handler decodes it: "png", "jpeg", "gif", "bmp", "pbm", "pgm", "ppm", "xbm", "xpm", "ico", "cur", "icns", "mng", "tga", "tiff", "wbmp", "webp"
    QSize size;        // the largest image (and working buffer) the decoder makes for it, in pixels
};

// Learns from the headers of the picture in `device` (open for reading, random access, at any position; it is left at its start)
// what decoding it with Qt's handler for Bound::format would allocate. `suffix` (lower case, without the dot, may be empty) is the
// file's suffix, which decides between formats that carry no signature of their own (tga, wbmp), as Qt's reader does. False when the
// content is of no format measured here, or its headers are broken, truncated or contradictory, or it is a JPEG of more scans
// than encoders write (each scan costs the decoder a pass over the whole picture).
bool measure(QIODevice *device, const QByteArray &suffix, Bound *bound);

} // namespace PictureSize

#endif // PICTURESIZE_H
