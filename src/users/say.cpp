// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "say.hpp"

#include "descriptor.hpp"
#include "text.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// A word of a user's is shown up to this many bytes, then "...".
constexpr std::size_t shown_bytes = 256;
constexpr unsigned first_printable = 0x20;
constexpr unsigned delete_character = 0x7F;
constexpr unsigned nibble_bits = 4;
constexpr unsigned nibble_mask = 0xF;
constexpr unsigned decimal_base = 10;
// Room for the digits of any std::size_t.
constexpr std::size_t most_digits = 20;
constexpr std::string_view hex_digits = "0123456789abcdef";

// How a byte of a user's word is shown: itself, or an escape.
std::string_view escaped(char byte, std::array<char, 4> &escape) noexcept
{
    const auto code = static_cast<unsigned char>(byte);
    switch (byte) {
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    if (code >= first_printable && code != delete_character) {
        escape[0] = byte;
        return {escape.data(), 1};
    }
    escape = {'\\', 'x', hex_digits[code >> nibble_bits], hex_digits[code & nibble_mask]};
    return {escape.data(), escape.size()};
}

} // namespace

void message::add(std::string_view text) noexcept
{
    // One byte stays free for the line feed.
    const std::size_t room = capacity - 1 - length_;
    const std::size_t taken = text.size() < room ? text.size() : room;
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(taken), text_ + length_);
    length_ += taken;
}

void message::add(const shown &word) noexcept
{
    std::array<char, 4> escape = {};
    const std::string_view head = first(word.text, shown_bytes);
    for (const char byte : head) {
        add(escaped(byte, escape));
    }
    if (head.size() != word.text.size()) {
        add("...");
    }
}

void message::add(const in_file &file) noexcept
{
    add(shown{file.file});
    add(" (");
    add(file.reader);
    add(")");
}

void message::add(const system_error &error) noexcept
{
    add(std::string_view(std::strerror(error.number)));
}

void message::add(std::size_t number) noexcept
{
    std::array<char, most_digits> digits = {};
    std::size_t start = digits.size();
    digits[--start] = static_cast<char>('0' + (number % decimal_base));
    while (number >= decimal_base) {
        number /= decimal_base;
        digits[--start] = static_cast<char>('0' + (number % decimal_base));
    }
    add(std::string_view(digits.data() + start, digits.size() - start));
}

bool message::write_to(int descriptor) const noexcept
{
    return write_text(descriptor, std::string_view(text_, length_));
}

bool write_text(int descriptor, std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written =
            retried([&] { return ::write(descriptor, text.data(), text.size()); });
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void message::send() noexcept
{
    text_[length_++] = '\n';
    // Where standard error is gone, there is nowhere to say it: the exit
    // status still tells.
    static_cast<void>(write_to(STDERR_FILENO));
}
