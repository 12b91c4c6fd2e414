// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The floor for any mbox importer: one pass over the mapped file, each message
// written to a file of its own with one open, write and close, nothing parsed,
// nothing synced.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeMessage(const std::string& name, const char* data, size_t size)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(name.c_str());
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            std::perror(name.c_str());
            ::close(fd);
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return ::close(fd) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ferry-split-floor MBOX DIR\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || ::fstat(in, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t size = size_t(st.st_size);
    const char* data = size ? static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0)) : "";
    if (data == MAP_FAILED) {
        std::perror(argv[1]);
        return 1;
    }
    ::madvise(const_cast<char*>(data), size, MADV_SEQUENTIAL);
    const char* const end = data + size;
    const std::string dir = std::string(argv[2]) + "/";
    long count = 0;
    // A separator is "From " at the start of a line; a message runs from the line
    // after one to the start of the next.
    const char* at = data;
    const char* body = nullptr;
    while (at < end) {
        const char* next = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        next = next ? next + 1 : end;
        if (end - at >= 5 && std::memcmp(at, "From ", 5) == 0) {
            if (body && !writeMessage(dir + std::to_string(count), body, size_t(at - body))) {
                return 1;
            }
            ++count;
            body = next;
        }
        at = next;
    }
    if (body && !writeMessage(dir + std::to_string(count), body, size_t(end - body))) {
        return 1;
    }
    std::printf("%ld messages\n", count);
    return 0;
}
