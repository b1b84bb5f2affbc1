// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The folder of a user file, which tells its reader, opened once and then
// worked in through its descriptor, so that it cannot be swapped for
// another between a check and a change.
#ifndef CRYPTLINE_USERS_FOLDER_HPP
#define CRYPTLINE_USERS_FOLDER_HPP

#include "descriptor.hpp"
#include "job.hpp"
#include "readers.hpp"

#include <climits>
#include <optional>

class user_folder {
  public:
    [[nodiscard]] int get() const noexcept { return descriptor_.get(); }
    // The names in it of the file, its lock and the new file that is
    // written in its place.
    [[nodiscard]] const char *file_name() const noexcept { return file_; }
    [[nodiscard]] const char *lock_name() const noexcept { return lock_; }
    [[nodiscard]] const char *new_name() const noexcept { return new_; }

  private:
    friend bool open_folder(job &work, std::optional<reader> given, user_folder &out) noexcept;

    descriptor descriptor_;
    char canonical_[PATH_MAX] = {};
    char file_[NAME_MAX + 1] = {};
    char lock_[NAME_MAX + 1] = {};
    char new_[NAME_MAX + 1] = {};
};

// Finds the folder of the job's file, chooses the file's reader (by that
// folder, canonical, or as `given` with --reader, which must not
// contradict it) and opens the folder, from the root down.  Refuses, saying
// why, a folder that anyone but root and the user running this may change:
// one that is world-writable, or group-writable (but by the user's private
// group), or owned by another user, or one above it (where a
// world-writable folder with the sticky bit, such as /tmp, lets nobody
// take another's folder).
bool open_folder(job &work, std::optional<reader> given, user_folder &out) noexcept;

#endif
