#ifndef RECORDS_H
#define RECORDS_H

#include <QString>

class QImage;
class QPixmap;

// The file and key work behind the record buttons. Functions that run a
// statement use Qt's default connection, which the caller has opened.
namespace Records {

// Size of a picture cell, and so of every stored picture.
constexpr int PictureWidth = 144;
constexpr int PictureHeight = 168;

// The part of a chosen path after its last "/": the name the package is kept under.
QString packageFileName(const QString &chosenPath);
// Copies the chosen file into Watchfaces under its own name, never over a
// file already there. True when a file of that name is in Watchfaces
// afterwards, copied now or before; *madeCopy (when given) gets the copy's
// path when this call made it, and an empty text otherwise.
bool storePackage(const QString &chosenPath, const QString &docs, QString *madeCopy = nullptr);

// `key` when no record of `table` has it, else the first of key + "-2",
// key + "-3", ... that none has. `table` is one of the record tables.
QString uniqueKey(const QString &table, const QString &key);

// Whether a record of either kind has its package or picture in the file
// that `name` addresses in the working folder of `docs`: its shown name
// (RecordRows::shownText) encodes to the same file name, which texts that
// differ can do. A failed read counts as in use, so files are kept rather
// than lost.
bool nameInUse(const QString &docs, const QString &name);

// The picture as a cell shows it and Images keeps it: stretched to the cell.
QPixmap cellPicture(const QImage &image);
// Stores `picture` as the record's picture file, Images/<name>.png, as a
// whole or not at all. False, with the system's reason in *reason, when it
// could not; the picture stored before then stays.
bool storePicture(const QPixmap &picture, const QString &docs, const QString &name, QString *reason);

// The SDK tool's install command line for install method "0" (direct, by the
// watch's name) or "1" (over the phone's address); empty for any other method.
// Nothing is quoted but the package path.
QString installCommandLine(const QString &method, const QString &sdkPath, const QString &watchName,
                           const QString &phoneIp, const QString &packagePath);

} // namespace Records

#endif // RECORDS_H
