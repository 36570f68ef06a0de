/* Preloaded into a catalogue run to change a file of its working folder
 * while the close's new library archive waits for its rename: just before
 * the first rename onto a name ending in "/Loomcase.lcv", the file
 * TLOOM_REWRITE_PATH gets the bytes of TLOOM_REWRITE_WITH, as
 * TLOOM_REWRITE_HOW says: "in place" (same inode), "times put back" (in
 * place, with its access and modification times as they were, as cp -p or
 * rsync -t leave a file) or "replaced" (the other file renamed over it).
 * Anything that fails ends the process with exit code 78. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef int (*RenameAt2)(int, const char *, int, const char *, unsigned int);

static int realRenameAt2(int olddir, const char *oldpath, int newdir, const char *newpath, unsigned int flags)
{
    static RenameAt2 real;
    if (!real)
        real = (RenameAt2)dlsym(RTLD_NEXT, "renameat2");
    return real(olddir, oldpath, newdir, newpath, flags);
}

static void copyInPlace(const char *target, const char *with, int timesBack)
{
    char bytes[1 << 16];
    struct stat before;
    const int in = open(with, O_RDONLY | O_CLOEXEC);
    const int out = open(target, O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || fstat(out, &before) != 0 || ftruncate(out, 0) != 0)
        _exit(78);
    ssize_t got;
    while ((got = read(in, bytes, sizeof bytes)) > 0) {
        if (write(out, bytes, (size_t)got) != got)
            _exit(78);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (got < 0 || (timesBack && futimens(out, times) != 0) || close(out) != 0)
        _exit(78);
    close(in);
}

static void changeBefore(const char *newpath)
{
    static int done;
    const char *target = getenv("TLOOM_REWRITE_PATH");
    const char *with = getenv("TLOOM_REWRITE_WITH");
    const char *how = getenv("TLOOM_REWRITE_HOW");
    const char *const archive = "/Loomcase.lcv";
    const size_t length = strlen(newpath);
    if (done || !target || !with || !how || length < strlen(archive)
        || strcmp(newpath + length - strlen(archive), archive) != 0)
        return;
    done = 1;
    /* Time stamps move only with the kernel's clock tick: a change within
     * the tick of the file's last one could keep them. */
    const struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
    if (strcmp(how, "replaced") == 0) {
        if (realRenameAt2(AT_FDCWD, with, AT_FDCWD, target, 0) != 0)
            _exit(78);
    } else {
        copyInPlace(target, with, strcmp(how, "times put back") == 0);
    }
}

int rename(const char *oldpath, const char *newpath)
{
    changeBefore(newpath);
    return realRenameAt2(AT_FDCWD, oldpath, AT_FDCWD, newpath, 0);
}

int renameat(int olddir, const char *oldpath, int newdir, const char *newpath)
{
    changeBefore(newpath);
    return realRenameAt2(olddir, oldpath, newdir, newpath, 0);
}

int renameat2(int olddir, const char *oldpath, int newdir, const char *newpath, unsigned int flags)
{
    changeBefore(newpath);
    return realRenameAt2(olddir, oldpath, newdir, newpath, flags);
}
