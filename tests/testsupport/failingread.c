// A library preloaded into a test program (LD_PRELOAD) that makes reading one file
// fail part way, as a disk with a bad sector or a file on a dropped network share does.
//
// FERRY_FAIL_READ="<path>:<offset>" names the file and the byte: reads of that file
// (however it was opened, by whatever name) return the bytes before <offset>, then
// fail with EIO, whatever is asked for. Without the variable every read is the real
// one. The variable is read at each call, so a test can change it between runs.
//
// Under AddressSanitizer the runtime must be told not to insist on coming first:
// ASAN_OPTIONS=verify_asan_link_order=0.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);

static ReadFn realRead(void)
{
    static ReadFn fn;
    if (!fn) {
        fn = (ReadFn)dlsym(RTLD_NEXT, "read");
    }
    return fn;
}

static PreadFn realPread(void)
{
    static PreadFn fn;
    if (!fn) {
        fn = (PreadFn)dlsym(RTLD_NEXT, "pread");
    }
    return fn;
}

// The byte reads of `fd` fail from, or -1 when `fd` is not the file named.
static off_t failingFrom(int fd)
{
    const char* spec = getenv("FERRY_FAIL_READ");
    if (!spec || !*spec) {
        return -1;
    }
    const char* colon = strrchr(spec, ':');
    if (!colon || colon == spec) {
        return -1;
    }
    char path[4096];
    const size_t length = (size_t)(colon - spec);
    if (length >= sizeof path) {
        return -1;
    }
    memcpy(path, spec, length);
    path[length] = '\0';
    struct stat wanted;
    struct stat opened;
    if (stat(path, &wanted) != 0 || fstat(fd, &opened) != 0 || wanted.st_dev != opened.st_dev
        || wanted.st_ino != opened.st_ino) {
        return -1;
    }
    return (off_t)strtoll(colon + 1, NULL, 10);
}

// How much of `count` bytes at `offset` may be read; -1, with errno set, for none.
static ssize_t allowed(off_t failAt, off_t offset, size_t count)
{
    if (failAt < 0 || offset < 0) {
        return (ssize_t)count;
    }
    if (offset >= failAt) {
        errno = EIO;
        return -1;
    }
    const off_t left = failAt - offset;
    return (off_t)count > left ? (ssize_t)left : (ssize_t)count;
}

ssize_t read(int fd, void* buf, size_t count)
{
    const off_t failAt = failingFrom(fd);
    if (failAt >= 0) {
        const ssize_t n = allowed(failAt, lseek(fd, 0, SEEK_CUR), count);
        if (n < 0) {
            return -1;
        }
        count = (size_t)n;
    }
    return realRead()(fd, buf, count);
}

ssize_t __read_chk(int fd, void* buf, size_t count, size_t buflen)
{
    (void)buflen;
    return read(fd, buf, count);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset)
{
    const ssize_t n = allowed(failingFrom(fd), offset, count);
    if (n < 0) {
        return -1;
    }
    return realPread()(fd, buf, (size_t)n, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset)
{
    return pread(fd, buf, count, offset);
}

ssize_t readv(int fd, const struct iovec* iov, int iovcnt)
{
    // One buffer at a time through read(): a short read ends it, as the real one may.
    ssize_t total = 0;
    for (int i = 0; i < iovcnt; ++i) {
        const ssize_t n = read(fd, iov[i].iov_base, iov[i].iov_len);
        if (n < 0) {
            return total > 0 ? total : -1;
        }
        total += n;
        if ((size_t)n < iov[i].iov_len) {
            break;
        }
    }
    return total;
}
