// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "user_file.hpp"

#include "descriptor.hpp"
#include "folder.hpp"
#include "job.hpp"
#include "say.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace {

// How many times a file replaced as it is opened is opened again.
constexpr int replaced_tries = 10;

// What a file that is not regular is, in words.
std::string_view kind_of(mode_t mode) noexcept
{
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "no regular file";
}

bool refuse_link(const job &work, const user_folder &folder) noexcept
{
    char target[PATH_MAX];
    const ssize_t length = readlinkat(folder.get(), folder.file_name(), target, sizeof target);
    if (length < 0) {
        return refuse(work, work.where(), " is a symbolic link: name the file itself");
    }
    return refuse(work, work.where(), " is a symbolic link to ",
                  shown{std::string_view(target, static_cast<std::size_t>(length))},
                  ": name the file itself");
}

// Opens the file by its name, and reads what it is: false, saying why,
// where it cannot.
bool open_named(const job &work, const user_folder &folder, user_file &out) noexcept
{
    const int opened = retried([&] {
        return ::openat(folder.get(), folder.file_name(),
                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    });
    const int error = errno;
    // (The file opened before, if any, is closed here.)
    out.file = descriptor(opened);
    if (opened < 0) {
        if (error == ELOOP) {
            return refuse_link(work, folder);
        }
        if (error == ENOENT) {
            return refuse(work, work.where(),
                          " does not exist: make it first, as the reader's guide says");
        }
        return refuse(work, "cannot open ", work.where(), ": ", system_error{error});
    }
    if (fstat(out.file.get(), &out.info) != 0) {
        return refuse(work, "cannot read ", work.where(), ": ", system_error{errno});
    }
    return true;
}

} // namespace

file_buffer::~file_buffer() { std::free(bytes_); }

bool file_buffer::grow(std::size_t capacity) noexcept
{
    void *const grown = std::realloc(bytes_, capacity);
    if (grown == nullptr) {
        return false;
    }
    bytes_ = static_cast<char *>(grown);
    capacity_ = capacity;
    return true;
}

bool file_buffer::read_all(const descriptor &from, std::size_t expected) noexcept
{
    // A byte more than expected, so that the read that finds the end needs
    // no room of its own.
    if (!grow(expected + 1)) {
        return false;
    }
    for (;;) {
        if (size_ == capacity_ && !grow(2 * capacity_)) {
            return false;
        }
        const ssize_t got =
            retried([&] { return ::read(from.get(), bytes_ + size_, capacity_ - size_); });
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        size_ += static_cast<std::size_t>(got);
    }
}

bool open_user_file(const job &work, const user_folder &folder, user_file &out) noexcept
{
    // A file that has no name by the time it is looked at was replaced by
    // another change (one not under the lock, before this one takes it):
    // the one that has its name now is the file.
    for (int tries = 0; tries < replaced_tries; ++tries) {
        if (!open_named(work, folder, out)) {
            return false;
        }
        if (out.info.st_nlink != 0) {
            break;
        }
    }
    if (!S_ISREG(out.info.st_mode)) {
        return refuse(work, work.where(), " is ", kind_of(out.info.st_mode),
                      ", not a regular file");
    }
    if (out.info.st_nlink != 1) {
        const std::size_t links = out.info.st_nlink;
        return refuse(work, work.where(), " has ", links,
                      " hard links, which a change would part: keep the file under one name");
    }
    if (!out.contents.read_all(out.file, static_cast<std::size_t>(out.info.st_size))) {
        return refuse(work, "cannot read ", work.where(), ": ", system_error{errno});
    }
    return true;
}
