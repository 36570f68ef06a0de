#ifndef BENCHHOME_H
#define BENCHHOME_H

#include <QString>

// Linking benchhome.cpp gives a benchmark a throw-away HOME, set before any
// static of the program is initialised (Login::Downloadfolder is taken from
// QStandardPaths then), so the catalogue it makes never touches the user's
// Documents. The HOME is removed at exit unless TLOOM_KEEP_BENCH_HOME is set.
// It also makes the program's resources available once the application exists.
namespace BenchHome {

QString path();

} // namespace BenchHome

#endif // BENCHHOME_H
