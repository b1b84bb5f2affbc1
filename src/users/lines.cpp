// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "lines.hpp"

#include "names.hpp"

bool line_reader::next(line &out) noexcept
{
    if (offset_ >= contents_.size()) {
        return false;
    }
    out = line{};
    out.number = ++number_;
    out.begin = offset_;
    const std::size_t feed = contents_.find('\n', offset_);
    out.end = feed == std::string_view::npos ? contents_.size() : feed + 1;
    out.text_end = feed == std::string_view::npos ? contents_.size() : feed;
    if (out.text_end > out.begin && contents_[out.text_end - 1] == '\r') {
        --out.text_end;
    }
    offset_ = out.end;

    const std::string_view text = contents_.substr(out.begin, out.text_end - out.begin);
    out.empty = text.empty();
    out.comment = !text.empty() && text.front() == '#';
    const std::size_t colon = text.find(':');
    out.has_colon = colon != std::string_view::npos;
    out.name = text.substr(0, colon);
    if (out.has_colon) {
        const std::size_t next_colon = text.find(':', colon + 1);
        out.hash =
            text.substr(colon + 1, next_colon == std::string_view::npos ? std::string_view::npos
                                                                        : next_colon - colon - 1);
        out.hash_begin = out.begin + colon + 1;
    } else {
        out.hash_begin = out.text_end;
    }
    out.hash_end = out.hash_begin + out.hash.size();
    return true;
}

name_lines lines_of(std::string_view contents, std::string_view name) noexcept
{
    name_lines found;
    line_reader lines(contents);
    line current;
    while (lines.next(current)) {
        if (!current.entry() || current.name != name) {
            continue;
        }
        if (found.count == 0) {
            found.first = current;
        }
        if (found.count < name_lines::numbered) {
            found.numbers[found.count] = current.number;
        }
        ++found.count;
    }
    return found;
}

std::size_t first_line_read_otherwise(std::string_view contents, const reader_rules &rules) noexcept
{
    line_reader lines(contents);
    line current;
    while (lines.next(current)) {
        if (current.entry() && (current.name.empty() || !takes_characters(rules, current.name))) {
            return current.number;
        }
    }
    return 0;
}
