#ifndef CARRIEDFILES_H
#define CARRIEDFILES_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include "fileat.h"

class QFile;

// What the library archive carries of a working folder: exactly what its
// unpacking brings back, under the same name and with the same bytes. The
// packing takes these and nothing else, and a close removes these and
// nothing else, so whatever the archive cannot bring back (a sub-folder of
// Images, a name the file system spells in no UTF-8, a link, a file on
// another mount) stays where it is.
namespace CarriedFiles {

struct Item
{
    QString name;      // the entry's name in the archive, without a folder's "/"
    QByteArray path;   // below the root, as the file system spells it
    bool folder = false;
    // The name itself, which the removal unlinks only while it is still
    // this one, and what is read through it (they differ for a linked
    // database only).
    quint64 device = 0;
    quint64 inode = 0;
    quint64 dataDevice = 0;
    quint64 dataInode = 0;
    quint32 mode = 0;  // type and permission bits of what is read
    // What is read as it was listed; the removal takes a file only while
    // these still hold, so a change made after the packing read it is kept.
    qint64 size = 0;
    FileAt::Stamp modified;
    FileAt::Stamp changed;
};

// The database's entry name; a link there is carried as the file it leads to.
QString databaseName();

// Lists what the archive carries of `root`, a folder's entry before its
// contents and, within a folder, in the order the file system lists them:
// the regular files directly in root, and the folders Images and Watchfaces
// with the regular files directly in them, whose names the unpacking takes
// as they are; each on root's own mount, none reached through a link but
// the database. False when root, or a folder whose files are carried,
// cannot be read, or when the database is a link that leads to no regular file.
bool list(const QString &root, QVector<Item> *items);

// Whether the listing carries the database.
bool holdsDatabase(const QVector<Item> &items);

// Opens the listed file for reading when it still is the file that was
// listed (a name swapped since for another file or a link is not read).
bool open(const QString &root, const Item &item, QFile *file);

// Removes the listed names, without following a link, and leaves everything
// else; when any listed file is no longer exactly as listed (another file
// under its name, or the same one written since: its size or its change or
// modification time differs), nothing is removed. The database goes first:
// a removal cut short then leaves a folder without it, which the next start
// fills from the archive again rather than taking it for the newest
// catalogue. Images, Watchfaces and root itself go only when that leaves
// them empty. A root that is a link stays, and nothing behind it is
// touched. True when nothing is left at root.
bool remove(const QString &root, const QVector<Item> &items);

} // namespace CarriedFiles

#endif // CARRIEDFILES_H
