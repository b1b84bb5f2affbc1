// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The programs that read a user file, and the names each takes: the table
// that CMake makes from src/users/readers, whose header says what each
// column means.
#ifndef CRYPTLINE_USERS_READERS_HPP
#define CRYPTLINE_USERS_READERS_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The table's words, each an enumerator, so that a word the program does
// not know fails the compile.
enum class name_characters : std::uint8_t { any, plain };
enum class name_is_folder : std::uint8_t { no, yes };
enum class lines_read : std::uint8_t { loose, strict };
enum class carriage_return : std::uint8_t { dropped, kept };
inline constexpr std::size_t no_longest = 0;
inline constexpr std::size_t no_width = 0;

struct reader_rules {
    const char *word;    // what --reader takes
    const char *folder;  // where its files are kept
    const char *called;  // its name in messages
    std::size_t longest; // bytes, or no_longest
    std::size_t width;   // bytes, or no_width
    name_characters characters;
    name_is_folder becomes_folder;
    lines_read lines;
    carriage_return line_end;
};

// The reader a file is taken for: one of the table's, or for a file in no
// known folder, the rules that every reader shares.
class reader {
  public:
    reader() noexcept;
    static std::optional<reader> named(std::string_view word) noexcept;
    // The reader whose folder holds `folder` (a canonical path), if any.
    static std::optional<reader> of_folder(std::string_view folder) noexcept;

    [[nodiscard]] const reader_rules &rules() const noexcept { return *rules_; }
    [[nodiscard]] std::string_view called() const noexcept { return rules_->called; }
    [[nodiscard]] bool operator==(const reader &other) const noexcept
    {
        return rules_ == other.rules_;
    }

  private:
    explicit reader(const reader_rules &rules) noexcept : rules_(&rules) {}
    const reader_rules *rules_;
};

// The words that --reader takes, for the usage message: reader_word(0)
// to reader_word(reader_count() - 1).
std::size_t reader_count() noexcept;
const char *reader_word(std::size_t index) noexcept;

#endif
