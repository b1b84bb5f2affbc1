// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The messages on standard error.
#ifndef CRYPTLINE_USERS_SAY_HPP
#define CRYPTLINE_USERS_SAY_HPP

#include <cstddef>
#include <string_view>

// A word a user gave (a name, a path), shown with its control characters
// and backslashes escaped, and cut short where it is long.
struct shown {
    std::string_view text;
};

// A user file as given, and the reader it was taken for: "FILE (READER)".
struct in_file {
    std::string_view file;
    std::string_view reader;
};

// The system's words for an errno value.
struct system_error {
    int number;
};

// A text made of parts, for standard error or a terminal, sent in one
// write, so that the messages of runs at work at once do not interleave.
// It makes no allocation, so that it can still say that memory ran out.
class message {
  public:
    void add(std::string_view text) noexcept;
    void add(const shown &word) noexcept;
    void add(const in_file &file) noexcept;
    void add(const system_error &error) noexcept;
    void add(std::size_t number) noexcept;
    // Writes it as it is; false (errno set) where that failed.
    [[nodiscard]] bool write_to(int descriptor) const noexcept;
    // Ends it with a line feed, and writes it to standard error.
    void send() noexcept;

  private:
    static constexpr std::size_t capacity = 8192;
    char text_[capacity] = {};
    std::size_t length_ = 0;
};

// Writes `text` whole to a descriptor; false (errno set) where that failed.
[[nodiscard]] bool write_text(int descriptor, std::string_view text) noexcept;

// Says, on standard error, "cryptline-users: " and the parts.
template <typename... Parts> void say(const Parts &...parts) noexcept
{
    message line;
    line.add("cryptline-users: ");
    (line.add(parts), ...);
    line.send();
}

#endif
