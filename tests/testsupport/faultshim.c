// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

/*
 * ferryfaultshim: makes chosen file operations on one path fail, as an unreadable
 * mailbox, a folder the user may not list, a disk that breaks down in the middle of
 * a file or a full disk do. Permission bits cannot stand in for these: the test
 * suite also runs as root, whom they hold back from nothing.
 *
 * The test suite preloads it (LD_PRELOAD) into every test program. It does nothing
 * until FERRY_FAULT_PATH is set, and it reads its variables on every call, so a test
 * arms and disarms it while it runs (faultinjection.h does that for one scope):
 *
 *   FERRY_FAULT_PATH    the file or directory concerned, spelled as the program
 *                       under test spells it or as its real path; a directory
 *                       covers everything below it.
 *   FERRY_FAULT_OPS     the operations that fail there, separated by commas
 *                       (default: all of them):
 *                         open     open, openat, fopen (also with O_TMPFILE in a
 *                                  directory), and access(), which asks whether an
 *                                  open would succeed
 *                         opendir  opendir
 *                         read     read, pread
 *                         write    write, pwrite
 *                         mkdir    mkdir, mkdirat
 *   FERRY_FAULT_OFFSET  for read and write, the byte offset in the file where the
 *                       fault lies (default 0): a transfer that would cross it
 *                       stops there, the next one fails. A pipe or FIFO has no
 *                       offset; there every transfer fails.
 *   FERRY_FAULT_ERRNO   the error the failing call sets: a name (EACCES, EIO,
 *                       ENOSPC, ...) or a number; default EIO.
 *
 * stat() and its kin are left alone: a file that may not be read can still be
 * looked at. The shim exports ferry_fault_shim_loaded(), by which a test makes sure
 * it runs with the shim preloaded. A program built with the address sanitizer
 * needs ASAN_OPTIONS=verify_asan_link_order=0 to start with the shim loaded first
 * (the test suite sets it).
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

enum Operation { OpOpen = 1, OpOpendir = 2, OpRead = 4, OpWrite = 8, OpMkdir = 16 };

SHIM_EXPORT int ferry_fault_shim_loaded(void)
{
    return 1;
}

static void* next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

/* The real function, found once; races only ever store the same pointer. */
#define REAL(name)                                                                                               \
    static __typeof__(&name) real_##name;                                                                        \
    if (!real_##name) {                                                                                          \
        real_##name = (__typeof__(&name))next(#name);                                                            \
    }

static int operationsArmed(void)
{
    const char* ops = getenv("FERRY_FAULT_OPS");
    if (!ops || !*ops) {
        return OpOpen | OpOpendir | OpRead | OpWrite | OpMkdir;
    }
    static const struct {
        const char* name;
        int op;
    } names[] = {{"open", OpOpen}, {"opendir", OpOpendir}, {"read", OpRead}, {"write", OpWrite}, {"mkdir", OpMkdir}};
    int armed = 0;
    const char* p = ops;
    while (*p) {
        const char* end = strchr(p, ',');
        const size_t len = end ? (size_t)(end - p) : strlen(p);
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
            if (strlen(names[i].name) == len && strncmp(p, names[i].name, len) == 0) {
                armed |= names[i].op;
            }
        }
        p += len;
        if (*p == ',') {
            ++p;
        }
    }
    return armed;
}

static int faultErrno(void)
{
    const char* value = getenv("FERRY_FAULT_ERRNO");
    if (!value || !*value) {
        return EIO;
    }
    static const struct {
        const char* name;
        int code;
    } names[] = {{"EACCES", EACCES}, {"EPERM", EPERM},   {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
                 {"EROFS", EROFS},   {"ENOENT", ENOENT}, {"ENOTDIR", ENOTDIR}, {"EMFILE", EMFILE}, {"EFBIG", EFBIG},
                 {"ENXIO", ENXIO},   {"EINTR", EINTR},   {"ESTALE", ESTALE}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (strcmp(value, names[i].name) == 0) {
            return names[i].code;
        }
    }
    const int code = atoi(value);
    return code > 0 ? code : EIO;
}

static long long faultOffset(void)
{
    const char* value = getenv("FERRY_FAULT_OFFSET");
    return value && *value ? atoll(value) : 0;
}

/* Whether `candidate` is `root` or lies below it. */
static int within(const char* candidate, const char* root)
{
    size_t len = strlen(root);
    while (len > 1 && root[len - 1] == '/') {
        --len;
    }
    if (len == 0 || strncmp(candidate, root, len) != 0) {
        return 0;
    }
    return candidate[len] == '\0' || candidate[len] == '/' || (len == 1 && root[0] == '/');
}

/* Whether `op` is armed and `absolute` lies on the armed path. */
static int hits(int op, const char* absolute)
{
    const char* root = getenv("FERRY_FAULT_PATH");
    if (!root || !*root || !absolute || !(operationsArmed() & op)) {
        return 0;
    }
    if (within(absolute, root)) {
        return 1;
    }
    char real[PATH_MAX];
    return realpath(root, real) && within(absolute, real);
}

/* `path` as an absolute name: relative to `dirfd` (AT_FDCWD: the working directory). */
static const char* absoluteName(int dirfd, const char* path, char* buffer, size_t size)
{
    if (!path) {
        return NULL;
    }
    if (path[0] == '/') {
        return path;
    }
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) {
            return NULL;
        }
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = readlink(link, base, sizeof base - 1);
        if (n < 0) {
            return NULL;
        }
        base[n] = '\0';
    }
    snprintf(buffer, size, "%s/%s", base, path);
    return buffer;
}

static int pathHit(int op, int dirfd, const char* path)
{
    if (!getenv("FERRY_FAULT_PATH")) {
        return 0; /* the common case, kept cheap */
    }
    char buffer[PATH_MAX * 2];
    return hits(op, absoluteName(dirfd, path, buffer, sizeof buffer));
}

/* For a transfer of `count` bytes at `position` (-1: not seekable) on `fd`: -1 when it
   fails, else how many bytes it may move. */
static ssize_t allowed(int op, int fd, long long position, size_t count)
{
    if (!getenv("FERRY_FAULT_PATH")) {
        return (ssize_t)count;
    }
    char link[64];
    char name[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, sizeof name - 1);
    if (n < 0) {
        return (ssize_t)count;
    }
    name[n] = '\0';
    if (!hits(op, name)) {
        return (ssize_t)count;
    }
    const long long offset = faultOffset();
    if (position < 0 || position >= offset) {
        return -1;
    }
    return (ssize_t)((long long)count < offset - position ? (long long)count : offset - position);
}

static long long positionOf(int fd)
{
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : (long long)at;
}

static int fail(void)
{
    errno = faultErrno();
    return -1;
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

/* ---- open ---- */

#define OPEN_LIKE(name)                                                                                          \
    SHIM_EXPORT int name(const char* path, int flags, ...)                                                       \
    {                                                                                                            \
        va_list args;                                                                                            \
        va_start(args, flags);                                                                                   \
        const mode_t mode = modeOf(flags, args);                                                                 \
        va_end(args);                                                                                            \
        if (pathHit(OpOpen, AT_FDCWD, path)) {                                                                   \
            return fail();                                                                                       \
        }                                                                                                        \
        REAL(name)                                                                                               \
        return real_##name(path, flags, mode);                                                                   \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                                                        \
    SHIM_EXPORT int name(int dirfd, const char* path, int flags, ...)                                            \
    {                                                                                                            \
        va_list args;                                                                                            \
        va_start(args, flags);                                                                                   \
        const mode_t mode = modeOf(flags, args);                                                                 \
        va_end(args);                                                                                            \
        if (pathHit(OpOpen, dirfd, path)) {                                                                      \
            return fail();                                                                                       \
        }                                                                                                        \
        REAL(name)                                                                                               \
        return real_##name(dirfd, path, flags, mode);                                                            \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

/* What the fortified headers call in place of a two-argument open. */
#define OPEN_CHK(name)                                                                                           \
    SHIM_EXPORT int name(const char* path, int flags)                                                            \
    {                                                                                                            \
        if (pathHit(OpOpen, AT_FDCWD, path)) {                                                                   \
            return fail();                                                                                       \
        }                                                                                                        \
        REAL(name)                                                                                               \
        return real_##name(path, flags);                                                                         \
    }
OPEN_CHK(__open_2)
OPEN_CHK(__open64_2)

#define OPENAT_CHK(name)                                                                                         \
    SHIM_EXPORT int name(int dirfd, const char* path, int flags)                                                 \
    {                                                                                                            \
        if (pathHit(OpOpen, dirfd, path)) {                                                                      \
            return fail();                                                                                       \
        }                                                                                                        \
        REAL(name)                                                                                               \
        return real_##name(dirfd, path, flags);                                                                  \
    }
OPENAT_CHK(__openat_2)
OPENAT_CHK(__openat64_2)

#define FOPEN_LIKE(name)                                                                                         \
    SHIM_EXPORT FILE* name(const char* path, const char* mode)                                                   \
    {                                                                                                            \
        if (pathHit(OpOpen, AT_FDCWD, path)) {                                                                   \
            fail();                                                                                              \
            return NULL;                                                                                         \
        }                                                                                                        \
        REAL(name)                                                                                               \
        return real_##name(path, mode);                                                                          \
    }
FOPEN_LIKE(fopen)
FOPEN_LIKE(fopen64)

SHIM_EXPORT int access(const char* path, int how)
{
    if (how != F_OK && pathHit(OpOpen, AT_FDCWD, path)) {
        return fail();
    }
    REAL(access)
    return real_access(path, how);
}

SHIM_EXPORT int faccessat(int dirfd, const char* path, int how, int flags)
{
    if (how != F_OK && pathHit(OpOpen, dirfd, path)) {
        return fail();
    }
    REAL(faccessat)
    return real_faccessat(dirfd, path, how, flags);
}

/* ---- opendir, mkdir ---- */

SHIM_EXPORT DIR* opendir(const char* path)
{
    if (pathHit(OpOpendir, AT_FDCWD, path)) {
        fail();
        return NULL;
    }
    REAL(opendir)
    return real_opendir(path);
}

SHIM_EXPORT int mkdir(const char* path, mode_t mode)
{
    if (pathHit(OpMkdir, AT_FDCWD, path)) {
        return fail();
    }
    REAL(mkdir)
    return real_mkdir(path, mode);
}

SHIM_EXPORT int mkdirat(int dirfd, const char* path, mode_t mode)
{
    if (pathHit(OpMkdir, dirfd, path)) {
        return fail();
    }
    REAL(mkdirat)
    return real_mkdirat(dirfd, path, mode);
}

/* ---- read, write ---- */

/* A transfer at the file's own position; the position is only looked up when armed. */
static ssize_t allowedHere(int op, int fd, size_t count)
{
    return getenv("FERRY_FAULT_PATH") ? allowed(op, fd, positionOf(fd), count) : (ssize_t)count;
}

#define TRANSFER(name, op, buffer_type)                                                                          \
    SHIM_EXPORT ssize_t name(int fd, buffer_type buffer, size_t count)                                           \
    {                                                                                                            \
        const ssize_t may = allowedHere(op, fd, count);                                                          \
        if (may < 0) {                                                                                           \
            return fail();                                                                                       \
        }                                                                                                        \
        REAL(name)                                                                                               \
        return real_##name(fd, buffer, (size_t)may);                                                             \
    }
TRANSFER(read, OpRead, void*)
TRANSFER(write, OpWrite, const void*)

#define TRANSFER_AT(name, op, buffer_type)                                                                       \
    SHIM_EXPORT ssize_t name(int fd, buffer_type buffer, size_t count, off_t at)                                 \
    {                                                                                                            \
        const ssize_t may = allowed(op, fd, (long long)at, count);                                               \
        if (may < 0) {                                                                                           \
            return fail();                                                                                       \
        }                                                                                                        \
        REAL(name)                                                                                               \
        return real_##name(fd, buffer, (size_t)may, at);                                                         \
    }
TRANSFER_AT(pread, OpRead, void*)
TRANSFER_AT(pread64, OpRead, void*)
TRANSFER_AT(pwrite, OpWrite, const void*)
TRANSFER_AT(pwrite64, OpWrite, const void*)

/* What the fortified headers call in place of read() into a buffer of known size. */
SHIM_EXPORT ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size)
{
    const ssize_t may = allowedHere(OpRead, fd, count);
    if (may < 0) {
        return fail();
    }
    REAL(__read_chk)
    return real___read_chk(fd, buffer, (size_t)may, size);
}

/* And in place of pread() into a buffer of known size. */
extern ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t at, size_t size);
extern ssize_t __pread64_chk(int fd, void* buffer, size_t count, off64_t at, size_t size);
#define PREAD_CHK(name, off)                                                                                     \
    SHIM_EXPORT ssize_t name(int fd, void* buffer, size_t count, off at, size_t size)                            \
    {                                                                                                            \
        const ssize_t may = allowed(OpRead, fd, (long long)at, count);                                           \
        if (may < 0) {                                                                                           \
            return fail();                                                                                       \
        }                                                                                                        \
        REAL(name)                                                                                               \
        return real_##name(fd, buffer, (size_t)may, at, size);                                                   \
    }
PREAD_CHK(__pread_chk, off_t)
PREAD_CHK(__pread64_chk, off64_t)
