#include "filereplace.h"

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

bool write(const QString &target, const QString &temporaryFolder, const QString &stem,
           const std::function<bool(QFileDevice *)> &write, QString *reason)
{
    // A dot name: a temporary that a kill leaves behind is no file of the
    // catalogue's, and the archive never carries a hidden name.
    QTemporaryFile file(temporaryFolder + QLatin1String("/.") + stem + QLatin1String(".XXXXXX"));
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
