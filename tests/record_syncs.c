/* Preloaded into a catalogue run to learn in which order it makes files
 * durable and removes them: each fsync, fdatasync and syncfs (with the path
 * of the descriptor) and each unlink and unlinkat (with its path, relative
 * ones after the folder's) is appended as one line "call path" to the file
 * TLOOM_RECORD_SYNCS_TO. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void note(const char *call, const char *path)
{
    const char *to = getenv("TLOOM_RECORD_SYNCS_TO");
    if (!to)
        return;
    const int fd = open(to, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[2 * PATH_MAX + 32];
    const int n = snprintf(line, sizeof line, "%s %s\n", call, path);
    if (n > 0 && write(fd, line, (size_t)n) < 0)
        _exit(79);
    close(fd);
}

static void pathOf(int fd, char *out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

static void noteAt(const char *call, int fd, const char *name)
{
    char path[2 * PATH_MAX + 2] = "";
    if (!name) {
        pathOf(fd, path, PATH_MAX);
    } else if (fd >= 0 && name[0] != '/') {
        pathOf(fd, path, PATH_MAX);
        strcat(path, "/");
    }
    if (name)
        strncat(path, name, PATH_MAX);
    note(call, path);
}

typedef int (*OnDescriptor)(int);

static int passOn(const char *call, int fd)
{
    static OnDescriptor real[3];
    const char *const names[3] = {"fsync", "fdatasync", "syncfs"};
    int k = 0;
    while (k < 2 && strcmp(names[k], call) != 0)
        ++k;
    if (!real[k])
        real[k] = (OnDescriptor)dlsym(RTLD_NEXT, call);
    noteAt(call, fd, NULL);
    return real[k](fd);
}

int fsync(int fd)
{
    return passOn("fsync", fd);
}

int fdatasync(int fd)
{
    return passOn("fdatasync", fd);
}

int syncfs(int fd)
{
    return passOn("syncfs", fd);
}

int unlink(const char *path)
{
    static int (*real)(const char *);
    if (!real)
        real = (int (*)(const char *))dlsym(RTLD_NEXT, "unlink");
    noteAt("unlink", AT_FDCWD, path);
    return real(path);
}

int unlinkat(int folder, const char *path, int flags)
{
    static int (*real)(int, const char *, int);
    if (!real)
        real = (int (*)(int, const char *, int))dlsym(RTLD_NEXT, "unlinkat");
    noteAt("unlink", folder, path);
    return real(folder, path, flags);
}
