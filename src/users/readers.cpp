// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "readers.hpp"

#include "text.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>

namespace {

// Finds the rules for a user file, by a reader's word or by the file's folder. Both lookups go
// through the table in order and take the first row that fits, so row order matters where folders
// nest. A reader holds only a pointer to its row, which is static, and two are equal when they
// point at the same one.
constexpr reader_rules table[] = {
#include "readers_table.inc"
};

constexpr reader_rules shared_rules = {"",
                                       "",
                                       "no known reader: the rules every reader shares",
                                       no_longest,
                                       no_width,
                                       name_characters::any,
                                       name_is_folder::no,
                                       lines_read::loose,
                                       carriage_return::dropped};

// Whether `folder` is `top` or a folder below it.
bool within(std::string_view folder, std::string_view top) noexcept
{
    // The slash test keeps "/etc/foobar" from passing as below "/etc/foo": after the 8 bytes they
    // share comes 'b'. Equal sizes are tested first, so folder[top.size()] is never past the end.
    return starts_with(folder, top) && (folder.size() == top.size() || folder[top.size()] == '/');
}

} // namespace

reader::reader() noexcept : rules_(&shared_rules) {}

std::optional<reader> reader::named(std::string_view word) noexcept
{
    const auto *const row =
        std::find_if(std::begin(table), std::end(table),
                     [&](const reader_rules &each) { return word == each.word; });
    return row == std::end(table) ? std::nullopt : std::optional(reader(*row));
}

std::optional<reader> reader::of_folder(std::string_view folder) noexcept
{
    for (const reader_rules &row : table) {
        // The reader's folder as the file's is given: canonical, where it
        // exists (it may be a link, to another disk say).
        char resolved[PATH_MAX];
        // Where realpath fails, as for a folder that does not exist, the row's own spelling is
        // compared.
        const char *top = realpath(row.folder, resolved) != nullptr ? resolved : row.folder;
        if (within(folder, top)) {
            return reader(row);
        }
    }
    return std::nullopt;
}

std::size_t reader_count() noexcept { return std::size(table); }

// Unchecked: index must be below reader_count().
const char *reader_word(std::size_t index) noexcept { return table[index].word; }
