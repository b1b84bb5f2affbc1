// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The lock of a user file: flock(2) on FILE.lock beside it, which every
// change takes (and the guides' commands before this one did), so that
// changes at once lose no line.
#ifndef CRYPTLINE_USERS_LOCK_HPP
#define CRYPTLINE_USERS_LOCK_HPP

#include "descriptor.hpp"
#include "folder.hpp"
#include "job.hpp"

#include <optional>

// The lock, held: only take_lock() makes one, so that what needs the lock
// can ask for it in its parameters.  Released when the process ends.
class held_lock {
  public:
    held_lock(held_lock &&) noexcept = default;
    held_lock &operator=(held_lock &&) noexcept = default;
    held_lock(const held_lock &) = delete;
    held_lock &operator=(const held_lock &) = delete;
    ~held_lock() = default;

  private:
    friend std::optional<held_lock> take_lock(const job &work, const user_folder &folder) noexcept;
    explicit held_lock(descriptor lock) noexcept : lock_(std::move(lock)) {}

    descriptor lock_;
};

// Takes the lock: FILE.lock, made where it is missing (and never removed),
// is its owner's alone (mode 600, mended where it is not: whoever may open
// it may hold it, and so stall every change); where another holds it,
// says so, once, and waits for it, 10 seconds at most.
std::optional<held_lock> take_lock(const job &work, const user_folder &folder) noexcept;

#endif
