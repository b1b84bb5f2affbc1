// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "job.hpp"

#include <string_view>

// Gives refuse() the ending of its message; check breaks out to the last return, which also keeps
// every path returning a value.
std::string_view job::nothing() const noexcept
{
    switch (what_) {
    case action::add:
        return "nothing added";
    case action::change:
        return "nothing changed";
    case action::remove:
        return "nothing removed";
    case action::check:
        break;
    }
    return "nothing checked";
}
