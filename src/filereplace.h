#ifndef FILEREPLACE_H
#define FILEREPLACE_H

#include <QString>

#include <functional>

class QFileDevice;

// Files that take their place only once whole: a failed write leaves the
// earlier file as it was, and a symbolic link at the place is replaced,
// never written through.
namespace FileReplace {

// Has `write` fill a temporary file in `temporaryFolder` under the name
// TempFiles gives its temporaries (which a start sweeps), syncs it and renames it over `target`,
// which must lie on the same file system. `write` returns false when it
// could not write everything. The file gets the permissions a new file gets
// from the umask. False when anything failed, with the system's reason in
// *reason; the temporary is gone then and `target` untouched.
bool write(const QString &target, const QString &temporaryFolder, const std::function<bool(QFileDevice *)> &write,
           QString *reason);

} // namespace FileReplace

#endif // FILEREPLACE_H
