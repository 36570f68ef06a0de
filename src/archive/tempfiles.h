#ifndef TEMPFILES_H
#define TEMPFILES_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

// Files that are written under a name of their own and renamed over their
// target only once whole. A run ended half-way leaves such a file behind; its
// name begins with a dot and this program's own prefix, so that no close packs
// it into the catalogue (a close carries dot names in Images and Watchfaces,
// never in the working folder itself) and the next start can tell it from
// anything of the user's and remove it.
namespace TempFiles {

// ".tloom-" and six letters or digits: the names TempFile gives, and the only
// ones the sweep removes.
bool isLeftoverName(const QByteArray &name);

// Makes a new, empty file under a temporary's name in `folder`, open for
// writing, and gives its path in *path; -1 with errno set when it cannot.
int create(const QByteArray &folder, QByteArray *path);

class TempFile
{
public:
    // What commit() does with a symbolic link at the target.
    enum Link {
        FollowLink,  // the link stays, and what it leads to is replaced
        ReplaceLink, // the link itself is replaced, and what it led to stays
    };

    // The temporary for `target` lies in `folder` when that is on the same
    // mount as the target's own folder (a rename cannot cross mounts), and
    // otherwise beside the target.
    explicit TempFile(const QString &target, const QString &folder = QString(), Link link = FollowLink);
    // Removes the temporary unless it was committed.
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Makes the temporary, open for writing, with the permissions of the file
    // it is to replace (or those of a new file).
    bool open();
    // The open temporary; it must not be closed by its user.
    QFile *file();
    // The file that commit() replaces or makes.
    QString target() const;

    // Syncs the temporary, renames it over the target and syncs the folders
    // involved; true only when every one of these steps reported success.
    // The temporary is gone afterwards whatever the result.
    bool commit();
    void discard();
    // The system's reason for the last open() or commit() that failed.
    QString errorString() const;

private:
    bool fail();

    QString finalName;
    QString reason;
    QString preferredFolder;
    QByteArray tempPath;
    QFile out;
};

// Has `write` fill a TempFile for `target` (in `folder`, replacing a link at
// `target`) and commits it: the target changes as a whole or not at all.
// `write` returns false when it could not write everything. False, with the
// system's reason in *reason, when anything failed.
bool replace(const QString &target, const QString &folder, const std::function<bool(QFileDevice *)> &write,
             QString *reason);

// Removes from `folder` the regular files whose names isLeftoverName()
// accepts, without following a link; folders, links and every other name stay.
// Returns how many were removed.
int sweep(const QString &folder);

// What TempFile can leave of a run that used the Documents location `docs`:
// beside the archives there, beside what a library archive that is a link
// leads to (only when that lies on another mount does its temporary go
// there), in the working folder, and in Images and Watchfaces when they lie
// on another mount than the working folder (only then does a temporary go
// there).
void removeLeftovers(const QString &docs);

} // namespace TempFiles

#endif // TEMPFILES_H
