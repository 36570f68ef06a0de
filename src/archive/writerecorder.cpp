/*
 * Forwards each write and seek to the target device, sets a lasting failure flag on a short write,
 * a failed seek or a refused open, and tracks the furthest position written. Reading is refused,
 * the device reports random access, and its size is the target's. On Linux, once 8 MiB or more
 * past the last hint have been written to a file, it flushes and asks the kernel to start writing
 * that range out.
 */
#include "writerecorder.h"

#include <QFileDevice>

#include <fcntl.h>

namespace {

// 8 MiB.
constexpr qint64 WritebackStep = qint64(8) << 20;

} // namespace

WriteRecorder::WriteRecorder(QIODevice *target, QObject *parent)
    : QIODevice(parent), target(target)
{
}

bool WriteRecorder::open(OpenMode mode)
{
    // Setting failure here lets failed() report an open that was refused.
    if ((mode & ReadOnly) || !target || !target->isOpen() || !target->isWritable()) {
        failure = true;
        return false;
    }
    return QIODevice::open(mode);
}

void WriteRecorder::close()
{
    QIODevice::close();
}

bool WriteRecorder::isSequential() const
{
    return false;
}

bool WriteRecorder::seek(qint64 pos)
{
    // The target seeks first, so this device's position moves only when the target's did.
    if (!target->seek(pos)) {
        failure = true;
        return false;
    }
    return QIODevice::seek(pos);
}

qint64 WriteRecorder::size() const
{
    return target->size();
}

bool WriteRecorder::failed() const
{
    return failure;
}

qint64 WriteRecorder::highWater() const
{
    return furthest;
}

qint64 WriteRecorder::readData(char *data, qint64 maxSize)
{
    Q_UNUSED(data);
    Q_UNUSED(maxSize);
    return -1;
}

qint64 WriteRecorder::writeData(const char *data, qint64 size)
{
    // The target's position after the write is used, and qMax keeps it: 100 bytes from 0 give 100,
    // and after a seek back to 10 a write of 5 leaves the position at 15 and furthest at 100.
    const qint64 written = target->write(data, size);
    if (written != size)
        failure = true;
    if (written > 0)
        furthest = qMax(furthest, target->pos());
#ifdef Q_OS_LINUX
    // Only a hint: a write-back that fails here fails the final sync too.
    auto *file = qobject_cast<QFileDevice *>(target);
    // flush() first moves buffered bytes to the descriptor; with writtenBack 0 and furthest 9 MiB
    // the hint covers 0 to 9 MiB, and writtenBack becomes 9 MiB.
    if (file && file->handle() >= 0 && furthest - writtenBack >= WritebackStep && file->flush()) {
        ::sync_file_range(file->handle(), writtenBack, furthest - writtenBack, SYNC_FILE_RANGE_WRITE);
        writtenBack = furthest;
    }
#endif
    return written;
}
