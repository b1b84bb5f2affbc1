// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "salt.hpp"

#include <cstdlib>
#include <ctime>

namespace {
// The second salt character takes bits 6 to 11 of its draw, not the low six.
constexpr unsigned second_draw_shift = 6U;
} // namespace

void make_salt(salt_buffer &salt) noexcept
{
    // The salt is a function of the start second alone: runs started within
    // one second share it.  It is no secret, and this is not meant to be one.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    salt[0] = salt_alphabet[static_cast<unsigned>(std::rand()) & salt_index_mask];
    salt[1] =
        salt_alphabet[(static_cast<unsigned>(std::rand()) >> second_draw_shift) & salt_index_mask];
    salt[2] = '\0';
}
