/*
 * Reads the process's memory from /proc/self/status in KiB and reports it in MiB; the peak falls
 * back to getrusage, and writing to clear_refs resets it.
 */
#include "benchmemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/resource.h>

namespace BenchMemory {

qint64 statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // A line "VmRSS:   2048 kB" gives 2048: the field name is cut off, the rest trimmed, and
        // its first word parsed.
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

double peakMiB()
{
    const qint64 peak = statusKiB("VmHWM:");
    if (peak >= 0)
        return peak / 1024.0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double residentMiB()
{
    return statusKiB("VmRSS:") / 1024.0;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace BenchMemory
