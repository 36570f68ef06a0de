#include "filereplace.h"

#include "tempfiles.h"

#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace FileReplace {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

mode_t umaskNow()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

bool write(const QString &target, const QString &temporaryFolder, const std::function<bool(QFileDevice *)> &write,
           QString *reason)
{
    // The temporaries' own name: one that a kill leaves behind is no file of
    // the catalogue's, the archive never carries it, and the next start
    // sweeps it away.
    QTemporaryFile file(temporaryFolder + QLatin1Char('/') + TempFiles::leftoverTemplate());
    if (!file.open()) {
        *reason = file.errorString();
        return false;
    }
    // QTemporaryFile makes its files readable by their owner alone.
    if (::fchmod(file.handle(), 0666 & ~umaskNow()) != 0) {
        *reason = systemReason(errno);
        return false;
    }
    if (!write(&file) || !file.flush()) {
        *reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                       : QStringLiteral("Not everything could be written");
        return false;
    }
    // The sync is where a full or quota-limited file system may first tell
    // that the data did not land.
    if (::fsync(file.handle()) != 0) {
        *reason = systemReason(errno);
        return false;
    }
    // rename() replaces a link itself, and the target only as a whole.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        *reason = systemReason(errno);
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

} // namespace FileReplace
