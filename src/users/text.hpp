// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// Parts of text.  std::string_view's substr() would do, but it throws
// where it is given a start past the end, and throwing brings in the C++
// runtime's library, which the program does without.
#ifndef CRYPTLINE_USERS_TEXT_HPP
#define CRYPTLINE_USERS_TEXT_HPP

#include <cstddef>
#include <string_view>

// `text` from `start` on (empty, where it is shorter).
constexpr std::string_view from(std::string_view text, std::size_t start) noexcept
{
    return start < text.size() ? std::string_view(text.data() + start, text.size() - start)
                               : std::string_view(text.data() + text.size(), 0);
}

// The first `length` bytes of `text` (all of it, where it is shorter).
constexpr std::string_view first(std::string_view text, std::size_t length) noexcept
{
    return {text.data(), length < text.size() ? length : text.size()};
}

constexpr bool starts_with(std::string_view text, std::string_view prefix) noexcept
{
    return first(text, prefix.size()) == prefix;
}

#endif
