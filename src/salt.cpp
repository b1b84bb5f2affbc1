// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "salt.hpp"

#include <cstdlib>
#include <ctime>

namespace {

// The 64 characters a salt is made of, indexed by six bits of a draw.
// Note the order: lower case first, so index 0 is 'a', not '.'.
constexpr char salt_alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./";
constexpr unsigned index_mask = 0x3FU;
static_assert(sizeof salt_alphabet - 1 == index_mask + 1,
              "every six-bit index must name one alphabet character");

// The first character takes the low six bits of its draw; the second takes
// bits 6 to 11 of its own.
constexpr unsigned second_draw_shift = 6U;

} // namespace

void make_salt(salt_buffer &salt) noexcept
{
    // The salt is a function of the start second alone: runs started within
    // one second share it.  It is no secret, and this is not meant to be one.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    salt[0] = salt_alphabet[static_cast<unsigned>(std::rand()) & index_mask];
    salt[1] = salt_alphabet[(static_cast<unsigned>(std::rand()) >> second_draw_shift) & index_mask];
    salt[2] = '\0';
}
