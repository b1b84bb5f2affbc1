// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "lines.hpp"

#include "names.hpp"
#include "readers.hpp"
#include "text.hpp"

#include <cstddef>
#include <string_view>

// Finds and parses lines by scanning forward from a byte offset, with no index kept. at() fills a
// line with its offsets and with views of its name and hash, and sets end to where the next line
// starts. of() and first_read_otherwise() walk the file by taking that end as the next offset, and
// count the line numbers from 1 themselves. contents_ is only a view, so the text behind it must
// outlive this object.
line file_lines::at(std::size_t offset) const noexcept
{
    line out;
    out.begin = offset;
    const std::size_t feed = contents_.find('\n', offset);
    out.end = feed == std::string_view::npos ? contents_.size() : feed + 1;
    out.text_end = feed == std::string_view::npos ? contents_.size() : feed;
    // The first test keeps an empty line from looking at the byte before its own start. One
    // carriage return goes at most.
    if (out.text_end > out.begin && contents_[out.text_end - 1] == '\r') {
        --out.text_end;
        out.carriage_return = true;
    }

    const std::string_view text = first(from(contents_, out.begin), out.text_end - out.begin);
    out.entry = !text.empty() && text.front() != '#';
    const std::size_t colon = text.find(':');
    out.has_colon = colon != std::string_view::npos;
    out.name = first(text, colon);
    if (out.has_colon) {
        const std::size_t next_colon = text.find(':', colon + 1);
        // For "bob:abc:x" at offset 0 the colons are at 3 and 7: the hash is cut to 7 - 3 - 1 = 3
        // bytes, "abc", and lies from 4 to 7 in the file.
        out.hash = from(text, colon + 1);
        if (next_colon != std::string_view::npos) {
            out.hash = first(out.hash, next_colon - colon - 1);
        }
        out.hash_begin = out.begin + colon + 1;
    } else {
        out.hash_begin = out.text_end;
    }
    out.hash_end = out.hash_begin + out.hash.size();
    return out;
}

name_lines file_lines::of(std::string_view name) const noexcept
{
    name_lines found;
    std::size_t number = 1;
    for (std::size_t offset = 0; offset < contents_.size(); ++number) {
        // Most lines are another name's, which their first bytes tell.
        if (name.empty() || contents_[offset] != name.front() ||
            !starts_with(from(contents_, offset), name)) {
            const std::size_t feed = contents_.find('\n', offset);
            offset = feed == std::string_view::npos ? contents_.size() : feed + 1;
            continue;
        }
        line current = at(offset);
        current.number = number;
        offset = current.end;
        // The test above compares a prefix only: "bob" also starts the line of "bobby", so the
        // whole name decides here.
        if (!current.entry || current.name != name) {
            continue;
        }
        if (found.count == 0) {
            found.first = current;
        }
        // Ten matching lines give a count of 10 but only 8 numbers, so count alone must not bound
        // a loop over numbers.
        if (found.count < name_lines::numbered) {
            found.numbers[found.count] = current.number;
        }
        ++found.count;
    }
    return found;
}

file_lines::read_otherwise
file_lines::first_read_otherwise(const reader_rules &rules) const noexcept
{
    const bool strict = rules.lines == lines_read::strict;
    std::size_t number = 1;
    for (std::size_t offset = 0; offset < contents_.size(); ++number) {
        const line current = at(offset);
        offset = current.end;
        // (A comment too: the rest of a wide one is a line of its own.)
        const std::size_t width =
            current.text_end - current.begin + (current.carriage_return ? 1 : 0);
        // The width takes in the carriage return but not the line feed: "ab" ended by both is 3
        // wide.
        if (rules.width != no_width && width > rules.width) {
            return {number, true};
        }
        if (strict && current.entry &&
            (current.name.empty() || !takes_characters(rules, current.name))) {
            return {number, false};
        }
    }
    return {};
}
