// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// Whose a group is.
#ifndef CRYPTLINE_USERS_GROUPS_HPP
#define CRYPTLINE_USERS_GROUPS_HPP

#include <sys/types.h>

// Whether `group` is the private group of the user running this, as
// Debian gives each user one (its umask, 0002 on Debian 13, then makes
// every folder of the user's group-writable): the user's primary group,
// of the user's name, with no member but the user, nor any other user's
// primary group.  Read from /etc/passwd and /etc/group themselves: where
// they do not show it (the accounts are kept elsewhere), it is not.
bool group_is_users_own(gid_t group) noexcept;

#endif
