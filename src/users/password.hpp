// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The password: asked at the terminal, or read from standard input.
#ifndef CRYPTLINE_USERS_PASSWORD_HPP
#define CRYPTLINE_USERS_PASSWORD_HPP

#include "job.hpp"

#include <array>
#include <cstddef>
#include <string_view>

// libxcrypt hashes no password of this many bytes or more.
inline constexpr std::size_t password_limit = 512;

// A password, in a buffer of its own that is cleared when it goes: never
// copied, never on the heap.
class password {
  public:
    password() noexcept = default;
    password(const password &) = delete;
    password &operator=(const password &) = delete;
    password(password &&) = delete;
    password &operator=(password &&) = delete;
    ~password();

    void append(char byte) noexcept;
    // For crypt: the bytes, with a NUL after them.
    [[nodiscard]] const char *c_str() const noexcept { return bytes_.data(); }
    [[nodiscard]] bool empty() const noexcept { return length_ == 0 && !too_long_; }
    [[nodiscard]] bool too_long() const noexcept { return too_long_; }
    [[nodiscard]] bool holds_nul() const noexcept { return holds_nul_; }
    // Whether two are the same, in a time that does not tell where they
    // differ.
    [[nodiscard]] bool same_as(const password &other) const noexcept;

  private:
    std::array<char, password_limit> bytes_ = {};
    std::size_t length_ = 0;
    bool too_long_ = false;
    bool holds_nul_ = false;
};

// Asks the job's password (twice, for add and change) at the terminal,
// with the echo off, or reads it from a line of standard input
// (`from_input`, --stdin); refuses, saying why, where there is no
// terminal, where the answers differ, and what the job cannot take (an
// empty password, or for add and change one too long to hash).
bool get_password(const job &work, bool from_input, password &out) noexcept;

#endif
