/* Preloaded into a catalogue run to end it the way a power cut would, in
 * the middle of removing files: the process exits at once at the file
 * removal (unlinkat without AT_REMOVEDIR) that TLOOM_CUT_AFTER_UNLINKS
 * counts to, before that removal happens. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int unlinkat(int dirfd, const char *path, int flags)
{
    static int (*real)(int, const char *, int);
    static long left = -1;
    if (!real)
        real = (int (*)(int, const char *, int))dlsym(RTLD_NEXT, "unlinkat");
    if (left < 0) {
        const char *count = getenv("TLOOM_CUT_AFTER_UNLINKS");
        left = count ? atol(count) : 1L << 30;
    }
    if (!(flags & AT_REMOVEDIR) && left-- == 0)
        _exit(77);
    return real(dirfd, path, flags);
}
