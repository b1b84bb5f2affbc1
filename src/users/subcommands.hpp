// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// add, check, change and remove.
#ifndef CRYPTLINE_USERS_SUBCOMMANDS_HPP
#define CRYPTLINE_USERS_SUBCOMMANDS_HPP

#include "job.hpp"
#include "readers.hpp"

#include <optional>

// Does the job: the file's reader is `given` (--reader), or its folder's.
// Returns the exit status.
int run(job &work, std::optional<reader> given, bool from_input) noexcept;

#endif
