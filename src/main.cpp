// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// cryptline NAME PASSWORD
//
// Writes "NAME:HASH\n" to standard output, HASH being PASSWORD hashed by
// crypt(3) with the traditional DES-based scheme under a two-character salt.
// Exit status 0 once the whole line has been written, 1 otherwise.  Nothing
// is ever written to standard error.

#include "salt.hpp"

#include <crypt.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether `length` more bytes fit where standard output will put them.  On a
// regular file they must fit under the process's file-size limit, and are
// reserved there first (at the end of a file open for appending), so that a
// full disk or the limit refuses the whole line rather than take part of it:
// a fragment would join onto the next entry appended to the file.  The
// file's size and contents are left alone.  Where nothing can be reserved (a
// pipe, a terminal, a file system without fallocate), the write itself
// tells.  Where it cannot be told where the line would land, nothing is
// written.
bool room_for(std::size_t length) noexcept
{
    struct stat info = {};
    if (fstat(STDOUT_FILENO, &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        return true;
    }
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags == -1) {
        return false;
    }
    const bool appending = (static_cast<unsigned>(flags) & O_APPEND) != 0U;
    const off_t offset = appending ? info.st_size : lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (offset < 0) {
        return false;
    }

    // The kernel writes up to the limit, then refuses the rest (and raises
    // SIGXFSZ): a line must end at the limit or before it.
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return false;
    }
    const auto end = static_cast<rlim_t>(offset);
    const rlim_t size = length;
    if (limit.rlim_cur != RLIM_INFINITY && (end > limit.rlim_cur || size > limit.rlim_cur - end)) {
        return false;
    }

    if (fallocate(STDOUT_FILENO, FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(length)) == 0) {
        return true;
    }
    // No room: refuse the line.  Any other error (EOPNOTSUPP, a file system
    // that cannot reserve) leaves it to the write.
    return errno != ENOSPC && errno != EDQUOT && errno != EFBIG;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        return EXIT_FAILURE;
    }
    char *const name = argv[1];
    const char *const password = argv[2];

    salt_buffer salt;
    make_salt(salt);

    // libxcrypt reports failure with a string that starts with '*' (for
    // instance for a password of 512 bytes or more); other builds return a
    // null pointer.  Neither is a hash: write no entry that no password
    // could ever match.
    char *const hash = crypt(password, salt);
    if (hash == nullptr || hash[0] == '*') {
        return EXIT_FAILURE;
    }

    // The line's parts, sent by one call whatever the name's length.  A line
    // sent in pieces can be split by another process appending to the same
    // file, or cut short by a kill between two pieces, leaving a fragment
    // that the next line appended joins onto.
    char colon = ':';
    char newline = '\n';
    const std::size_t name_length = std::strlen(name);
    const std::size_t hash_length = std::strlen(hash);
    const std::array<iovec, 4> line = {
        {{name, name_length}, {&colon, 1}, {hash, hash_length}, {&newline, 1}}};
    const std::size_t length = name_length + 1 + hash_length + 1;
    if (!room_for(length)) {
        return EXIT_FAILURE;
    }

    // A short write is a failure too: the rest is not sent after it, which
    // would be a second write.  A file system that reports a failed write
    // only at the close (NFS, some FUSE ones) may then hold the whole line
    // although the status is 1.
    const bool written = writev(STDOUT_FILENO, line.data(), static_cast<int>(line.size())) ==
                         static_cast<ssize_t>(length);
    const bool closed = close(STDOUT_FILENO) == 0;
    return written && closed ? EXIT_SUCCESS : EXIT_FAILURE;
}
