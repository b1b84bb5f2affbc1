// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// Salt for the traditional DES-based crypt scheme: two characters drawn
// from the libc generator, seeded with the current second.
#ifndef CRYPTLINE_SALT_HPP
#define CRYPTLINE_SALT_HPP

#include <cstddef>

// Two salt characters and the terminating NUL.  The buffer is passed by
// reference to an array of exactly this size, so a buffer of any other size
// (or a bare pointer) does not compile.
inline constexpr std::size_t salt_size = 3;
using salt_buffer = char[salt_size];

// The 64 characters a salt is made of, indexed by six bits of a draw.
// Note the order: lower case first, so index 0 is 'a', not '.'.
inline constexpr char salt_alphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./";
inline constexpr unsigned salt_index_mask = 0x3FU;
static_assert(sizeof salt_alphabet - 1 == salt_index_mask + 1,
              "every six-bit index must name one alphabet character");

// Seeds libc's generator with the current time and fills `salt` from the
// next two draws: the low six bits of the first, bits 6 to 11 of the second.
void make_salt(salt_buffer &salt) noexcept;

#endif
