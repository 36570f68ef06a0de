#ifndef PICTUREREADER_H
#define PICTUREREADER_H

#include <QRect>
#include <QString>

#include <functional>

class QFile;
class QImage;
class QSize;

// The one way a picture file is decoded: the table's cells, Print and the
// Image button all read through it. Pictures come from received catalogues
// and from anywhere the user points, and a few kilobytes can decode to
// gigabytes, so the headers are measured first and nothing larger than
// MaxPixels is decoded.
namespace PictureReader {

// 4096 x 4096, 64 MiB decoded. The Image button stores 144 x 168 pictures,
// so only pictures placed by hand or received come near it.
constexpr qint64 MaxPixels = qint64(4096) * 4096;

// The part of a picture of a given size to decode; the whole when it
// returns the whole rectangle.
using Part = std::function<QRect(const QSize &)>;

// Decodes the picture in `file` (open for reading) with exactly the handler
// its headers name, or only `part` of it. False, with `image` untouched,
// when the headers are of no measured format or broken, declare more than
// MaxPixels, or the picture decodes to anything larger than they declared.
bool read(QFile *file, QImage *image, const Part &part = Part());
// The same for the file at `path`; false also when it does not open.
bool read(const QString &path, QImage *image, const Part &part = Part());

// Opens, in `file`, the first picture file of a record whose picture is
// looked up under `base`: `base` + ".png", the name the Image button stores
// and Print prints, then `base` itself, then `base` with each other suffix
// of the formats Qt reads, in the order Qt lists them. False when none opens.
bool openPicture(const QString &base, QFile *file);

// Opens `name` for reading only when it is a regular file: a FIFO would hold
// the open until some writer came, and a device might never end. A missing
// name costs one look, as an open alone would.
bool openRegular(const QString &name, QFile *file);

} // namespace PictureReader

#endif // PICTUREREADER_H
