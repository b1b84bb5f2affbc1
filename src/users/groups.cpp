// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "groups.hpp"

#include "descriptor.hpp"
#include "lines.hpp"
#include "text.hpp"
#include "user_file.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

namespace {

// Decides whether a group belongs to the running user alone, from two account files read in turn.
// owner_of goes through the users to find whose primary group it is, and hands that user's name to
// alone_in, which checks the group's own line against it. Both walk the text line by line and cut
// each line into views, so the name points into the first file's buffer, which must stay alive
// through the second step. A file that cannot be read, or a group that is not found, gives false.
constexpr unsigned long long decimal_base = 10;

// The fields of a line of /etc/passwd or /etc/group, apart by colons.
constexpr std::size_t fields = 4;
using line_fields = std::array<std::string_view, fields>;

// Fields that the line lacks stay empty, and what follows the fourth is dropped:
// "root:x:0:0:root:/root" gives "root", "x", "0" and "0".
line_fields split(std::string_view line) noexcept
{
    line_fields out = {};
    for (std::size_t i = 0; i < fields; ++i) {
        const std::size_t colon = line.find(':');
        out[i] = first(line, colon);
        line = colon == std::string_view::npos ? std::string_view() : from(line, colon + 1);
    }
    return out;
}

// A field that is a number, or false.
bool number(std::string_view text, unsigned long long &out) noexcept
{
    constexpr unsigned long long most = std::numeric_limits<unsigned long long>::max();
    out = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        const auto value = static_cast<unsigned>(digit - '0');
        // Tested before the multiplication, which would wrap round. With 64 bits the largest value
        // ends in 5: when `out` holds all its digits but that last one, a 5 still passes and a 6
        // is refused.
        if (out > (most - value) / decimal_base) {
            return false;
        }
        out = out * decimal_base + value;
    }
    // An empty field is no number; otherwise a missing uid or gid would read as 0, which is
    // root's.
    return !text.empty();
}

bool read_file(const char *path, file_buffer &out) noexcept
{
    const descriptor file(retried([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }));
    return file.open() && out.read_all(file, 0);
}

// From /etc/passwd: the name of the user running this, where the group is
// that user's primary group and no other user's.
bool owner_of(gid_t group, std::string_view passwd, std::string_view &name) noexcept
{
    const file_lines lines(passwd);
    bool found = false;
    for (std::size_t offset = 0; offset < passwd.size();) {
        const line current = lines.at(offset);
        // Moved on before the tests below, so that `continue` goes to the next line and not round
        // the same one.
        offset = current.end;
        // name:password:uid:gid
        const line_fields field =
            split(first(from(passwd, current.begin), current.text_end - current.begin));
        unsigned long long uid = 0;
        unsigned long long gid = 0;
        // The gid is compared at its full width, so a number too large for gid_t is not cut down
        // to one that matches.
        if (!number(field[2], uid) || !number(field[3], gid) || gid != group) {
            continue;
        }
        // Another user with this primary group settles the answer, even after a match. That is why
        // the loop does not stop at the user's own line: a later one may be someone else's.
        if (uid != geteuid()) {
            return false;
        }
        name = field[0];
        found = true;
    }
    return found;
}

// From /etc/group: whether the group is of that name, with no other member.
bool alone_in(gid_t group, const file_buffer &group_file, std::string_view name) noexcept
{
    const std::string_view groups = group_file.view();
    const file_lines lines(groups);
    for (std::size_t offset = 0; offset < groups.size();) {
        const line current = lines.at(offset);
        offset = current.end;
        // name:password:gid:members
        const line_fields field =
            split(first(from(groups, current.begin), current.text_end - current.begin));
        unsigned long long gid = 0;
        if (!number(field[2], gid) || gid != group) {
            continue;
        }
        std::string_view members = field[3];
        // An empty list passes, as does one that names only the user: for alice, "alice" is
        // accepted and "alice,bob" fails at bob.
        while (!members.empty()) {
            const std::size_t comma = members.find(',');
            if (first(members, comma) != name) {
                return false;
            }
            members =
                comma == std::string_view::npos ? std::string_view() : from(members, comma + 1);
        }
        // The first line with this gid decides, and later ones are not read.
        return field[0] == name;
    }
    return false;
}

} // namespace

bool group_is_users_own(gid_t group) noexcept
{
    file_buffer passwd;
    file_buffer groups;
    std::string_view name;
    // The order matters: alone_in needs the name that owner_of sets, and /etc/group is not opened
    // unless there is one.
    return read_file("/etc/passwd", passwd) && owner_of(group, passwd.view(), name) &&
           read_file("/etc/group", groups) && alone_in(group, groups, name);
}
