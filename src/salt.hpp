// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// Salt for the traditional DES-based crypt scheme.
#ifndef CRYPTLINE_SALT_HPP
#define CRYPTLINE_SALT_HPP

#include <cstddef>

// Two salt characters and the terminating NUL.  The buffer is passed by
// reference to an array of exactly this size, so a buffer of any other size
// (or a bare pointer) does not compile.
inline constexpr std::size_t salt_size = 3;
using salt_buffer = char[salt_size];

// Seeds libc's generator with the current second and fills `salt` from the
// next two draws.
void make_salt(salt_buffer &salt) noexcept;

#endif
