/* Preloaded into a catalogue run to end it the way a power cut would, just
 * as a file written under a temporary name is to take its own: the process
 * exits at once at the first rename whose new name ends in
 * TLOOM_CUT_RENAME_TO, before that rename happens. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void cutAt(const char *to)
{
    const char *suffix = getenv("TLOOM_CUT_RENAME_TO");
    if (!suffix || !to)
        return;
    const size_t n = strlen(to);
    const size_t m = strlen(suffix);
    if (n >= m && strcmp(to + n - m, suffix) == 0)
        _exit(77);
}

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    cutAt(to);
    return real(from, to);
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static int (*real)(int, const char *, int, const char *);
    if (!real)
        real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    cutAt(to);
    return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static int (*real)(int, const char *, int, const char *, unsigned int);
    if (!real)
        real = (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    cutAt(to);
    return real(fromFolder, from, toFolder, to, flags);
}
