// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The lines of a user file, read as its readers read them: a line runs up
// to a line feed (or the end of the file), and a carriage return before
// it is dropped; a line that then starts with # is a comment, and an
// empty one is nothing.  Its name runs up to the first colon (a line
// without one is all name), and its hash is the field after the name, up
// to the next colon.
#ifndef CRYPTLINE_USERS_LINES_HPP
#define CRYPTLINE_USERS_LINES_HPP

#include "readers.hpp"

#include <array>
#include <cstddef>
#include <string_view>

struct line {
    std::size_t number = 0; // from 1
    // Where it lies in the file: its first byte, the end of its text (at
    // the carriage return or line feed that ends it, or the file's end),
    // and past its line feed.
    std::size_t begin = 0;
    std::size_t text_end = 0;
    std::size_t end = 0;
    // Whether a carriage return ends its text.
    bool carriage_return = false;
    std::string_view name;
    bool has_colon = false;
    // The hash field, and where it lies (empty, at the end of the name's
    // colon, where the line has no hash).
    std::string_view hash;
    std::size_t hash_begin = 0;
    std::size_t hash_end = 0;
    // Neither empty nor a comment.
    bool entry = false;
};

// The lines that hold a name: how many, the first, and the numbers of the
// first few.
struct name_lines {
    static constexpr std::size_t numbered = 8;
    std::size_t count = 0;
    line first;
    std::array<std::size_t, numbered> numbers = {};
};

// A file's lines.
class file_lines {
  public:
    explicit file_lines(std::string_view contents) noexcept : contents_(contents) {}

    // The lines that hold `name`.
    [[nodiscard]] name_lines of(std::string_view name) const noexcept;
    // The first line that the reader reads otherwise: whose name has
    // other characters than it takes (an empty one among them), or, where
    // it reads lines of its width alone, that is wider (`too_wide`).  Its
    // number is 0 where there is none.
    struct read_otherwise {
        std::size_t number = 0;
        bool too_wide = false;
    };
    [[nodiscard]] read_otherwise first_read_otherwise(const reader_rules &rules) const noexcept;
    // The line that starts at `offset` (its number left to the caller).
    [[nodiscard]] line at(std::size_t offset) const noexcept;

  private:
    std::string_view contents_;
};

#endif
