// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// cryptline-users [--stdin] [--reader=READER] add|check|change|remove FILE NAME
#ifndef CRYPTLINE_USERS_COMMAND_LINE_HPP
#define CRYPTLINE_USERS_COMMAND_LINE_HPP

#include "job.hpp"
#include "readers.hpp"

#include <cstdint>
#include <optional>

struct invocation {
    action what = action::add;
    bool from_input = false;     // --stdin
    std::optional<reader> given; // --reader
    const char *file = nullptr;
    char *name = nullptr;
};

enum class request : std::uint8_t { run, help, version, usage };

// Reads the command line: options before the subcommand (--reader X or
// --reader=X, --stdin, --help, --version, and -- to end them), and after
// it two operands, whatever they look like.  Anything else is a usage
// error, said on standard error.
request read_command_line(int argc, char **argv, invocation &out) noexcept;

// --help's text, and --version's, on standard output; false where it could
// not be written.
bool print_help() noexcept;
bool print_version() noexcept;

#endif
