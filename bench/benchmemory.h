#ifndef BENCHMEMORY_H
#define BENCHMEMORY_H

#include <QtGlobal>

// The process's memory as the kernel counts it, for the benchmarks' figures.
namespace BenchMemory {

// A "Vm...:" field of /proc/self/status (for instance "VmHWM:") in KiB, or
// -1 when there is none.
qint64 statusKiB(const char *field);

// The peak resident memory since the last resetPeak() (or the start), and
// what the process holds now, in MiB.
double peakMiB();
double residentMiB();

// Sets the peak back to what the process holds now, so that each measured
// step's peak is its own.
void resetPeak();

} // namespace BenchMemory

#endif // BENCHMEMORY_H
