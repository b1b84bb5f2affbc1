// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The names a user file may hold, by the rules of its reader.
#ifndef CRYPTLINE_USERS_NAMES_HPP
#define CRYPTLINE_USERS_NAMES_HPP

#include "job.hpp"
#include "readers.hpp"

#include <string_view>

// Whether `name` holds only the characters the reader takes.
bool takes_characters(const reader_rules &rules, std::string_view name) noexcept;

// Those characters, in words: "a-z, 0-9 and . _ @ -".
std::string_view characters_taken(const reader_rules &rules) noexcept;

// Whether the job's name may be looked for (and, for add, added) in its
// file: says why not where it may not.  Every subcommand refuses what no
// reader reads as one name (empty, a colon, a line break, a leading #);
// add refuses too what its reader cannot use.
bool name_allowed(const job &work) noexcept;

#endif
