// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "subcommands.hpp"

#include "folder.hpp"
#include "hash.hpp"
#include "job.hpp"
#include "lines.hpp"
#include "lock.hpp"
#include "names.hpp"
#include "password.hpp"
#include "readers.hpp"
#include "replace.hpp"
#include "say.hpp"
#include "signals.hpp"
#include "user_file.hpp"

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace {

// "lines 2, 5 and 9", of the lines that hold a name.
void say_numbers(const job &work, const name_lines &found) noexcept
{
    message text;
    text.add("cryptline-users: ");
    text.add(shown{work.name()});
    text.add(" has ");
    text.add(found.count);
    text.add(" lines in ");
    text.add(work.where());
    std::size_t numbered = 0;
    for (const std::size_t number : found.numbers) {
        if (numbered == found.count) {
            break;
        }
        if (numbered == 0) {
            text.add(", lines ");
        } else {
            text.add(numbered + 1 == found.count ? " and " : ", ");
        }
        text.add(number);
        ++numbered;
    }
    if (numbered < found.count) {
        text.add(", ...");
    }
    text.add(": ");
    text.add(work.nothing());
    text.send();
}

// What the file must hold for the job, checked before the password is
// asked and again under the lock, since the file may have changed
// meanwhile: the line of the job's name, found in `out`.
bool lines_fit(const job &work, std::string_view contents, line &out) noexcept
{
    const reader_rules &rules = work.chosen().rules();
    if (rules.lines == lines_read::strict || rules.width != no_width) {
        const auto otherwise = file_lines(contents).first_read_otherwise(rules);
        if (otherwise.too_wide) {
            return refuse(work, "line ", otherwise.number, " of ", work.where(), ": ",
                          work.chosen().called(), " reads a line of more than ", rules.width,
                          " bytes as several, the rest of it a line of its own; mend that line "
                          "first");
        }
        if (otherwise.number != 0) {
            return refuse(work, "line ", otherwise.number, " of ", work.where(), ": ",
                          work.chosen().called(), " reads its name otherwise (an empty one, or ",
                          "one of other characters than ", characters_taken(rules),
                          "); mend that line first");
        }
    }
    const name_lines found = file_lines(contents).of(work.name());
    if (work.what() == action::add) {
        if (found.count != 0) {
            return refuse(work, shown{work.name()}, " has a line already in ", work.where());
        }
        return true;
    }
    if (found.count == 0) {
        return refuse(work, shown{work.name()}, " has no line in ", work.where());
    }
    if (found.count > 1) {
        say_numbers(work, found);
        return false;
    }
    out = found.first;
    return true;
}

// What the line's hash must be for the job.
bool hash_fits(const job &work, const line &found) noexcept
{
    const bool checks = work.what() == action::check;
    if ((checks || work.what() == action::change) && found.carriage_return &&
        work.chosen().rules().line_end == carriage_return::kept) {
        return refuse(work, "the line of ", shown{work.name()}, " in ", work.where(),
                      " ends in a carriage return, which a reader may read as the hash's last "
                      "byte (pam_pwdfile does), so that no password opens it; mend that line "
                      "first");
    }
    if (checks) {
        if (!found.has_colon) {
            return refuse(work, "the line of ", shown{work.name()}, " in ", work.where(),
                          " has no colon, so no password can be checked against it");
        }
        if (found.hash.empty()) {
            return refuse(work, "the line of ", shown{work.name()}, " in ", work.where(),
                          " has no hash, so no password can be checked against it (and ",
                          "pam_pwdfile lets any password in for such a line)");
        }
        if (scheme_of(found.hash) == scheme::unknown) {
            return refuse(work, "the hash of ", shown{work.name()}, " in ", work.where(),
                          " is of no scheme the crypt library knows (or one it has disabled)");
        }
    }
    if (work.what() == action::change && scheme_of(found.hash) == scheme::other) {
        return refuse(work, "the hash of ", shown{work.name()}, " in ", work.where(),
                      " is of a stronger scheme than the DES-based one: write that line with "
                      "mkpasswd (package whois), say mkpasswd -m yescrypt");
    }
    return true;
}

// Opens and reads the file, and checks that it fits the job.
bool survey(const job &work, const user_folder &folder, user_file &file, line &found) noexcept
{
    return open_user_file(work, folder, file) && lines_fit(work, file.contents.view(), found) &&
           hash_fits(work, found);
}

// The bytes of a new file that are not the old one's.
struct separators {
    char colon = ':';
    char line_feed = '\n';
};

// The new file's contents, from the old one's, the line found in it (for
// add, none) and the new hash (for remove, none).
pieces new_contents(const job &work, const user_file &file, const line &found, des_hash *hash,
                    separators &marks) noexcept
{
    pieces contents;
    char *const old = file.contents.data();
    const std::size_t size = file.contents.view().size();
    if (work.what() == action::add) {
        contents.add(old, size);
        // A last line that lacks its line feed (a hand edit) gets one
        // first, so that the new line is not glued onto it.
        if (size > 0 && old[size - 1] != '\n') {
            contents.add(&marks.line_feed, 1);
        }
        contents.add(work.name_bytes(), work.name().size());
        contents.add(&marks.colon, 1);
        contents.add(hash->data(), des_hash_length);
        contents.add(&marks.line_feed, 1);
    } else if (work.what() == action::change) {
        // The hash field replaced, the rest of the line kept: its other
        // fields, its line ending.
        contents.add(old, found.hash_begin);
        if (!found.has_colon) {
            contents.add(&marks.colon, 1);
        }
        contents.add(hash->data(), des_hash_length);
        contents.add(old + found.hash_end, size - found.hash_end);
    } else {
        contents.add(old, found.begin);
        contents.add(old + found.end, size - found.end);
    }
    return contents;
}

// Under the lock, with the signals that would stop it half way held off:
// the file read and checked again, and then replaced.
int change_file(const job &work, const user_folder &folder, des_hash *hash) noexcept
{
    const std::optional<held_lock> lock = take_lock(work, folder);
    if (!lock || !hold_signals(work, *lock)) {
        return work.refused();
    }
    user_file now;
    line found;
    if (!survey(work, folder, now, found)) {
        return work.refused();
    }
    separators marks;
    const pieces contents = new_contents(work, now, found, hash, marks);
    return replace_file(work, folder, now, contents, *lock) == replaced::done ? status_done
                                                                              : status_refused;
}

int check(const job &work, const password &secret, const line &found) noexcept
{
    switch (check_password(work, secret, found.hash)) {
    // Where standard output is gone, the exit status still tells.
    case verdict::matches:
        static_cast<void>(write_text(STDOUT_FILENO, "the password matches\n"));
        return status_matches;
    case verdict::differs:
        static_cast<void>(write_text(STDOUT_FILENO, "the password does not match\n"));
        return status_differs;
    case verdict::cannot:
        break;
    }
    return status_cannot_check;
}

} // namespace

int run(job &work, std::optional<reader> given, bool from_input) noexcept
{
    user_folder folder;
    user_file before;
    line found;
    if (!open_folder(work, given, folder) || !name_allowed(work) ||
        !survey(work, folder, before, found)) {
        return work.refused();
    }
    if (work.what() == action::remove) {
        return change_file(work, folder, nullptr);
    }
    password secret;
    if (!get_password(work, from_input, secret)) {
        return work.refused();
    }
    if (work.what() == action::check) {
        return check(work, secret, found);
    }
    des_hash hash;
    if (!make_des_hash(work, secret, hash)) {
        return work.refused();
    }
    return change_file(work, folder, &hash);
}
