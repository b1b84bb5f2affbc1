// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// What one run is asked to do, and how it says that it did not.
#ifndef CRYPTLINE_USERS_JOB_HPP
#define CRYPTLINE_USERS_JOB_HPP

#include "readers.hpp"
#include "say.hpp"

#include <cstdint>
#include <string_view>

enum class action : std::uint8_t { add, check, change, remove };

// Exit statuses.  check: matches, does not match, cannot check; the
// others: done, refused or failed; and a usage error.
inline constexpr int status_done = 0;
inline constexpr int status_refused = 1;
inline constexpr int status_usage = 2;
inline constexpr int status_matches = 0;
inline constexpr int status_differs = 1;
inline constexpr int status_cannot_check = 2;

class job {
  public:
    job(action what, const char *file, char *name, reader chosen) noexcept
        : what_(what), file_(file), name_(name), reader_(chosen)
    {
    }

    [[nodiscard]] action what() const noexcept { return what_; }
    [[nodiscard]] bool changes() const noexcept { return what_ != action::check; }
    [[nodiscard]] const char *file() const noexcept { return file_; }
    // The name operand, unchanged (mutable, for writev).
    [[nodiscard]] char *name_bytes() const noexcept { return name_; }
    [[nodiscard]] std::string_view name() const noexcept { return name_; }
    [[nodiscard]] const reader &chosen() const noexcept { return reader_; }
    void choose(reader chosen) noexcept { reader_ = chosen; }

    // The file and its reader, for a message: "FILE (READER)".
    [[nodiscard]] in_file where() const noexcept { return {file_, reader_.called()}; }
    // How a refusal ends: "nothing added", ...
    [[nodiscard]] std::string_view nothing() const noexcept;
    // The exit status of a refusal: for check, "cannot check".
    [[nodiscard]] int refused() const noexcept
    {
        return what_ == action::check ? status_cannot_check : status_refused;
    }

  private:
    action what_;
    const char *file_;
    char *name_;
    reader reader_;
};

// Says why the job is not done, ending with what was not: always false,
// so that a step may `return refuse(...)`.
template <typename... Parts> bool refuse(const job &work, const Parts &...parts) noexcept
{
    say(parts..., ": ", work.nothing());
    return false;
}

#endif
