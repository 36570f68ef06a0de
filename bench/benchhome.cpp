#include "benchhome.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The program's resources live in a static library; Q_INIT_RESOURCE must be
// used outside any namespace.
static void initTloomResources()
{
    Q_INIT_RESOURCE(pictures);
    Q_INIT_RESOURCE(help);
    Q_INIT_RESOURCE(loomcase);
}

Q_COREAPP_STARTUP_FUNCTION(initTloomResources)

namespace {

char benchHome[256];

void removeBenchHome()
{
    if (benchHome[0] && !std::getenv("TLOOM_KEEP_BENCH_HOME"))
        QDir(QString::fromLocal8Bit(benchHome)).removeRecursively();
}

// 101 is the earliest priority user code may take, so this runs before the
// program's own statics.
struct ThrowAwayHome
{
    ThrowAwayHome()
    {
        std::snprintf(benchHome, sizeof benchHome, "%s/tloom-bench-XXXXXX",
                      std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        if (!mkdtemp(benchHome)) {
            std::fprintf(stderr, "benchmark: cannot make a temporary HOME\n");
            std::abort();
        }
        setenv("HOME", benchHome, 1);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                                 "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS"})
            unsetenv(name);
        std::atexit(removeBenchHome);
    }
};

__attribute__((init_priority(101))) ThrowAwayHome theHome;

} // namespace

namespace BenchHome {

QString path()
{
    return QString::fromLocal8Bit(benchHome);
}

} // namespace BenchHome
