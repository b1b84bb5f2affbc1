// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "names.hpp"

#include "job.hpp"
#include "readers.hpp"
#include "say.hpp"

#include <algorithm>
#include <string_view>

namespace {

// Decides whether a name may be used in a user file, in two stages that name_allowed() joins.
// readable_as_one_name() turns away what would break the line format; usable_by_reader() then
// applies the rules of the job's chosen reader, so that reader has to be settled first. Each stage
// stops at the first rule broken, so a refusal prints one message. takes_characters() serves the
// reading of existing lines as well as the check of a new name.
bool plain_character(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '@' ||
           c == '-';
}

// What every reader refuses, whatever the subcommand.
bool readable_as_one_name(const job &work) noexcept
{
    const std::string_view name = work.name();
    if (name.empty()) {
        return refuse(work, "no name given for ", work.where());
    }
    if (name.find(':') != std::string_view::npos) {
        return refuse(work, "'", shown{name}, "' holds a colon, which ends a name, in ",
                      work.where());
    }
    if (name.find_first_of("\n\r") != std::string_view::npos) {
        return refuse(work, "'", shown{name}, "' holds a line break, which ends a line, in ",
                      work.where());
    }
    // Only the first byte matters: "a#b" passes.
    if (name.front() == '#') {
        return refuse(work, "'", shown{name},
                      "' starts with #, which makes a comment of a line, in ", work.where());
    }
    return true;
}

// What the reader cannot use, for add.
bool usable_by_reader(const job &work) noexcept
{
    const std::string_view name = work.name();
    const reader_rules &rules = work.chosen().rules();
    if (!takes_characters(rules, name)) {
        return refuse(work, "'", shown{name}, "' holds other characters than ",
                      characters_taken(rules), ", which ", work.chosen().called(),
                      " does not read as they are, in ", work.where());
    }
    // "." and ".." are made of plain characters, so the test above lets them through and they must
    // be caught here. "a.b" and "..." pass.
    if (rules.becomes_folder == name_is_folder::yes &&
        (name == "." || name == ".." || name.find('/') != std::string_view::npos)) {
        return refuse(work, "'", shown{name}, "' becomes a folder name for ",
                      work.chosen().called(), ", and ",
                      name == "." || name == ".." ? "is" : "holds",
                      " one that leads elsewhere, in ", work.where());
    }
    // Counts bytes, not characters, and a name of exactly the longest size passes.
    if (rules.longest != no_longest && name.size() > rules.longest) {
        return refuse(work, "a name of ", name.size(), " bytes is too long for ",
                      work.chosen().called(), ", which can use ", rules.longest, " at most, in ",
                      work.where());
    }
    return true;
}

} // namespace

bool takes_characters(const reader_rules &rules, std::string_view name) noexcept
{
    if (rules.characters == name_characters::any) {
        return true;
    }
    // True for an empty name, since no character fails; callers that mind an empty name test for
    // it themselves.
    return std::all_of(name.begin(), name.end(), plain_character);
}

std::string_view characters_taken(const reader_rules &rules) noexcept
{
    return rules.characters == name_characters::plain ? "a-z, 0-9 and . _ @ -"
                                                      : "those of any name";
}

bool name_allowed(const job &work) noexcept
{
    // The order matters: the second stage runs only on a name already known not to be empty. Other
    // subcommands skip it, so a line whose name the reader cannot use can still be checked,
    // changed or removed.
    return readable_as_one_name(work) && (work.what() != action::add || usable_by_reader(work));
}
