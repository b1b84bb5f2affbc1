// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "replace.hpp"

#include "descriptor.hpp"
#include "folder.hpp"
#include "job.hpp"
#include "lock.hpp"
#include "say.hpp"
#include "user_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio> // renameat
#include <string_view>

namespace {

constexpr mode_t new_file_mode = S_IRUSR | S_IWUSR;
constexpr mode_t permission_bits = 07777;
constexpr const char *access_acl = "system.posix_acl_access";

bool no_acls(int error) noexcept { return error == ENODATA || error == ENOTSUP; }

// The old file's access ACL on the new one, or none where it has none
// (the folder's default ACL may have given the new file one).
bool copy_acl(const user_file &old, int to) noexcept
{
    std::array<char, XATTR_SIZE_MAX> acl = {}; // an attribute's largest value
    const ssize_t size = fgetxattr(old.file.get(), access_acl, acl.data(), acl.size());
    if (size < 0) {
        return no_acls(errno) && (fremovexattr(to, access_acl) == 0 || no_acls(errno));
    }
    return fsetxattr(to, access_acl, acl.data(), static_cast<std::size_t>(size), 0) == 0;
}

// Writes the pieces whole, however many writes that takes.
bool write_all(int to, const pieces &contents) noexcept
{
    std::array<iovec, pieces::most> parts = {};
    std::size_t left = 0;
    for (std::size_t i = 0; i < contents.count(); ++i) {
        if (contents[i].size > 0) {
            parts[left++] = {contents[i].data, contents[i].size};
        }
    }
    iovec *next = parts.data();
    while (left > 0) {
        const ssize_t written = retried([&] { return writev(to, next, static_cast<int>(left)); });
        if (written <= 0) {
            errno = written == 0 ? EIO : errno; // no byte taken: the file system is stuck
            return false;
        }
        auto done = static_cast<std::size_t>(written);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char *>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

// What the new file must be before its contents go in: the old one's.
bool take_on(int fresh, const user_file &old) noexcept
{
    // The owner first, as fchown may clear the mode's set-ID bits; the ACL
    // before the mode, whose group bits are the ACL's mask where there is
    // one.
    return fchown(fresh, old.info.st_uid, old.info.st_gid) == 0 && copy_acl(old, fresh) &&
           fchmod(fresh, old.info.st_mode & permission_bits) == 0;
}

// A step of the new file's that failed: the new file removed, and why.
bool give_up(const job &work, const user_folder &folder, std::string_view verb,
             std::string_view preposition) noexcept
{
    const int error = errno;
    const bool removed = unlinkat(folder.get(), folder.new_name(), 0) == 0;
    return refuse(work, "cannot ", verb, " ", shown{work.file()}, ".new", preposition, work.where(),
                  ": ", system_error{error},
                  removed ? "" : "; it is left, and the next change removes it");
}

// The new file, written whole and synced, beside the old one.
bool write_new(const job &work, const user_folder &folder, const user_file &old,
               const pieces &contents) noexcept
{
    if (unlinkat(folder.get(), folder.new_name(), 0) != 0 && errno != ENOENT) {
        return refuse(work, "cannot remove ", shown{work.file()},
                      ".new, which an earlier run left: ", system_error{errno});
    }
    descriptor fresh(retried([&] {
        return ::openat(folder.get(), folder.new_name(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode);
    }));
    if (!fresh.open()) {
        return refuse(work, "cannot make ", shown{work.file()}, ".new, for ", work.where(), ": ",
                      system_error{errno});
    }
    if (!take_on(fresh.get(), old)) {
        return give_up(work, folder, "give", " the owner, group, mode and ACL of ");
    }
    if (!write_all(fresh.get(), contents)) {
        return give_up(work, folder, "write", ", for ");
    }
    if (retried([&] { return fsync(fresh.get()); }) != 0) {
        return give_up(work, folder, "sync", ", for ");
    }
    if (!fresh.close_checked()) {
        return give_up(work, folder, "close", ", for ");
    }
    return true;
}

} // namespace

replaced replace_file(const job &work, const user_folder &folder, const user_file &old,
                      const pieces &contents, const held_lock & /*lock*/) noexcept
{
    if (!write_new(work, folder, old, contents)) {
        return replaced::failed;
    }
    if (renameat(folder.get(), folder.new_name(), folder.get(), folder.file_name()) != 0) {
        give_up(work, folder, "rename", " to ");
        return replaced::failed;
    }
    if (retried([&] { return fsync(folder.get()); }) != 0) {
        say("syncing the folder of ", work.where(), " failed (", system_error{errno},
            "): the change was made, but might not survive a crash");
        return replaced::not_synced;
    }
    return replaced::done;
}
