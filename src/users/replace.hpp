// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// A user file changed: a new file, written beside the old one, takes its
// place in one rename.
#ifndef CRYPTLINE_USERS_REPLACE_HPP
#define CRYPTLINE_USERS_REPLACE_HPP

#include "folder.hpp"
#include "job.hpp"
#include "lock.hpp"
#include "user_file.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// The new file's contents: pieces of the old one's and of the new line,
// one after the other, where they lie.
class pieces {
  public:
    static constexpr std::size_t most = 6;
    struct piece {
        char *data;
        std::size_t size;
    };

    void add(char *data, std::size_t size) noexcept { items_[count_++] = {data, size}; }
    [[nodiscard]] std::size_t count() const noexcept { return count_; }
    [[nodiscard]] const piece &operator[](std::size_t index) const noexcept
    {
        return items_[index];
    }

  private:
    std::array<piece, most> items_ = {};
    std::size_t count_ = 0;
};

enum class replaced : std::uint8_t { done, failed, not_synced };

// Writes FILE.new (a stale one, which a kill left, removed first) with the
// old file's owner, group, mode and access ACL before a byte of it goes
// in, so that it is never readable by anyone who could not read the old
// one; syncs it, renames it over the old file and syncs the folder.  Where
// a step before the rename fails, FILE.new is removed and the file is as
// it was: failed.  Where the folder's sync fails, the change is made, but
// might not survive a crash: not_synced.  Each says so.
replaced replace_file(const job &work, const user_folder &folder, const user_file &old,
                      const pieces &contents, const held_lock &lock) noexcept;

#endif
