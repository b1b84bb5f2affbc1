// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "folder.hpp"

#include "descriptor.hpp"
#include "groups.hpp"
#include "job.hpp"
#include "readers.hpp"
#include "say.hpp"
#include "text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Copies `text` into `buffer` with a NUL after it; false where it does not
// fit.
template <std::size_t size> bool copy_string(std::string_view text, char (&buffer)[size]) noexcept
{
    if (text.size() >= size) {
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
    return true;
}

// The file's name in its folder, and the names beside it.
bool name_files(const job &work, std::string_view name, char (&file)[NAME_MAX + 1],
                char (&lock)[NAME_MAX + 1], char (&fresh)[NAME_MAX + 1]) noexcept
{
    if (name.empty() || name == "." || name == "..") {
        return refuse(work, work.where(), " names a folder, not a file");
    }
    const std::string_view lock_suffix = ".lock";
    const std::string_view new_suffix = ".new";
    if (!copy_string(name, file) || name.size() + lock_suffix.size() > NAME_MAX) {
        return refuse(work, "the name of ", work.where(), " is too long for its lock, ",
                      shown{name}, lock_suffix, ", beside it");
    }
    static_cast<void>(copy_string(name, lock));
    static_cast<void>(copy_string(name, fresh));
    std::memcpy(lock + name.size(), lock_suffix.data(), lock_suffix.size() + 1);
    std::memcpy(fresh + name.size(), new_suffix.data(), new_suffix.size() + 1);
    return true;
}

// The folder's path as written, made absolute, without its `.` and `..`:
// where the folder cannot be found, what its path shows of the reader the
// user meant, for the message.  False where it does not fit.
bool as_written(std::string_view folder, char (&out)[PATH_MAX]) noexcept
{
    std::size_t length = 0;
    if (folder.empty() || folder.front() != '/') {
        if (getcwd(out, sizeof out) == nullptr) {
            return false;
        }
        length = std::strlen(out);
        length = length == 1 ? 0 : length; // "/"
    }
    while (!folder.empty()) {
        const std::size_t slash = folder.find('/');
        const std::string_view component = first(folder, slash);
        folder = slash == std::string_view::npos ? std::string_view() : from(folder, slash + 1);
        if (component == "..") {
            while (length > 0) {
                --length;
                if (out[length] == '/') {
                    break;
                }
            }
        } else if (!component.empty() && component != ".") {
            if (length + 1 + component.size() >= sizeof out) {
                return false;
            }
            out[length++] = '/';
            std::copy(component.begin(), component.end(), out + length);
            length += component.size();
        }
    }
    if (length == 0) {
        out[length++] = '/';
    }
    out[length] = '\0';
    return true;
}

// The file's reader: the one whose folder holds it, or the one given,
// which must be the same where the folder is a reader's.
bool choose_reader(job &work, std::optional<reader> given, std::string_view folder) noexcept
{
    const std::optional<reader> by_folder = reader::of_folder(folder);
    if (given && by_folder && !(*given == *by_folder)) {
        work.choose(*by_folder);
        return refuse(work, "--reader=", given->rules().word, " contradicts the folder of ",
                      work.where(), ", which is ", by_folder->called(), "'s (",
                      by_folder->rules().folder, ")");
    }
    if (given || by_folder) {
        work.choose(given ? *given : *by_folder);
    }
    return true;
}

// Whether a folder on the way may be changed by others than root and the
// user running this; `files_own`: the file's own folder, where the sticky
// bit does not help (anyone could make its lock).
bool safe_folder(const job &work, const struct stat &info, std::string_view path,
                 bool files_own) noexcept
{
    const std::string_view which = files_own ? ", the folder of " : ", a folder above ";
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
        const std::size_t owner = info.st_uid;
        return refuse(work, shown{path}, which, work.where(), ", is owned by another user (uid ",
                      owner, "), who may change what it holds");
    }
    // A group that is the user's own (Debian's user private groups) adds
    // no one.
    const bool writable = (info.st_mode & S_IWOTH) != 0 ||
                          ((info.st_mode & S_IWGRP) != 0 && !group_is_users_own(info.st_gid));
    if (writable && (files_own || (info.st_mode & S_ISVTX) == 0)) {
        return refuse(work, shown{path}, which, work.where(),
                      ", may be written by others than root and the user running this (its "
                      "group, or anyone)");
    }
    return true;
}

// Opens the canonical folder `path` from the root down, checking each
// folder on the way.
bool open_safely(const job &work, std::string_view path, descriptor &out) noexcept
{
    descriptor current(retried([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    std::size_t done = 1; // the length of the part of `path` opened
    while (current.open()) {
        struct stat info = {};
        if (fstat(current.get(), &info) != 0) {
            break;
        }
        const bool last = done >= path.size();
        if (!safe_folder(work, info, first(path, done), last)) {
            return false;
        }
        if (last) {
            out = std::move(current);
            return true;
        }
        const std::size_t start = done + (done > 1 ? 1 : 0);
        const std::size_t slash = path.find('/', start);
        done = slash == std::string_view::npos ? path.size() : slash;
        char component[NAME_MAX + 1];
        if (!copy_string(first(from(path, start), done - start), component)) {
            errno = ENAMETOOLONG;
            break;
        }
        const int next = retried([&] {
            return ::openat(current.get(), component,
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
        const int error = errno;
        current = descriptor(next); // the folder above, closed
        errno = error;
    }
    return refuse(work, "cannot open ", shown{first(path, done)}, ", the way to ", work.where(),
                  ": ", system_error{errno});
}

} // namespace

bool open_folder(job &work, std::optional<reader> given, user_folder &out) noexcept
{
    const std::string_view file = work.file();
    const std::size_t slash = file.rfind('/');
    std::string_view folder = ".";
    if (slash == 0) {
        folder = "/";
    } else if (slash != std::string_view::npos) {
        folder = first(file, slash);
    }
    const std::string_view name = slash == std::string_view::npos ? file : from(file, slash + 1);
    if (given) {
        work.choose(*given);
    }

    char folder_path[PATH_MAX];
    if (!copy_string(folder, folder_path)) {
        return refuse(work, "the folder of ", work.where(), " has too long a path");
    }
    if (realpath(folder_path, out.canonical_) == nullptr) {
        const int error = errno;
        // (Where the path as written names a reader, the message names it.)
        if (as_written(folder, out.canonical_) && !choose_reader(work, given, out.canonical_)) {
            return false;
        }
        return refuse(work, "cannot find the folder of ", work.where(), ": ", system_error{error});
    }
    return choose_reader(work, given, out.canonical_) &&
           name_files(work, name, out.file_, out.lock_, out.new_) &&
           open_safely(work, out.canonical_, out.descriptor_);
}
