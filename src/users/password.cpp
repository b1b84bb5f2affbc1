// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "password.hpp"

#include "descriptor.hpp"
#include "job.hpp"
#include "say.hpp"
#include "terminal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

enum class answer : std::uint8_t { line, none, failed };

// Reads one line from `from`, a byte at a time, so that nothing past its
// line feed is taken from a pipe; the line feed is not part of it.
answer read_line(int from, password &out) noexcept
{
    bool any = false;
    for (;;) {
        char byte = '\0';
        const ssize_t got = retried([&] { return ::read(from, &byte, 1); });
        if (got < 0) {
            return answer::failed;
        }
        if (got == 0) {
            return any ? answer::line : answer::none;
        }
        if (byte == '\n') {
            return answer::line;
        }
        any = true;
        out.append(byte);
    }
}

// Reads an answer at a terminal with its echo off: after `question`
// (where there is one), and with a line feed after it, since the one typed
// did not show.
answer ask(const quiet_terminal &quiet, int terminal, const message *question,
           password &out) noexcept
{
    if (!quiet.quiet() || (question != nullptr && !question->write_to(terminal))) {
        return answer::failed;
    }
    const answer got = read_line(terminal, out);
    if (question != nullptr && got != answer::failed) {
        const char line_feed = '\n';
        if (retried([&] { return ::write(terminal, &line_feed, 1); }) != 1) {
            return answer::failed;
        }
    }
    return got;
}

// The prompt names the user, the file and its reader, so that it is not
// taken for another program's (sudo's, say).
message prompt_for(const job &work, std::string_view words) noexcept
{
    message prompt;
    prompt.add(words);
    prompt.add(shown{work.name()});
    prompt.add(" in ");
    prompt.add(work.where());
    prompt.add(": ");
    return prompt;
}

bool cannot_read(const job &work, std::string_view from) noexcept
{
    return refuse(work, "cannot read the password for ", shown{work.name()}, " in ", work.where(),
                  " from ", from, ": ", system_error{errno});
}

// At the terminal: asked, and for add and change, asked again.
bool at_terminal(const job &work, int terminal, password &out) noexcept
{
    quiet_terminal quiet;
    if (!quiet.begin(terminal)) {
        return cannot_read(work, "the terminal");
    }
    const message first = prompt_for(work, "Password for ");
    answer got = ask(quiet, terminal, &first, out);
    if (got == answer::line && work.changes()) {
        const message second = prompt_for(work, "The same password again, for ");
        password again;
        got = ask(quiet, terminal, &second, again);
        if (got == answer::line && !again.same_as(out)) {
            return quiet.end() ? refuse(work, "the passwords differ for ", shown{work.name()},
                                        " in ", work.where())
                               : cannot_read(work, "the terminal");
        }
    }
    if (!quiet.end() || got == answer::failed) {
        return cannot_read(work, "the terminal");
    }
    if (got != answer::line) {
        return refuse(work, "no password given for ", shown{work.name()}, " in ", work.where());
    }
    return true;
}

// From standard input, with the echo off where it is a terminal.
bool from_standard_input(const job &work, password &out) noexcept
{
    quiet_terminal quiet;
    const bool terminal = isatty(STDIN_FILENO) == 1;
    if (terminal && !quiet.begin(STDIN_FILENO)) {
        return cannot_read(work, "standard input");
    }
    const answer got =
        terminal ? ask(quiet, STDIN_FILENO, nullptr, out) : read_line(STDIN_FILENO, out);
    if ((terminal && !quiet.end()) || got == answer::failed) {
        return cannot_read(work, "standard input");
    }
    if (got != answer::line) {
        return refuse(work, "no password given for ", shown{work.name()}, " in ", work.where(),
                      " on standard input");
    }
    return true;
}

// What the job cannot take.
bool takes(const job &work, const password &given) noexcept
{
    if (given.holds_nul()) {
        return refuse(work, "the password for ", shown{work.name()}, " in ", work.where(),
                      " holds a NUL byte, which ends a password for crypt");
    }
    if (given.too_long()) {
        return refuse(work, "a password of ", password_limit,
                      " bytes or more, too long to hash, for ", shown{work.name()}, " in ",
                      work.where());
    }
    if (given.empty() && work.changes()) {
        return refuse(work, "no password given for ", shown{work.name()}, " in ", work.where());
    }
    return true;
}

} // namespace

password::~password() { explicit_bzero(bytes_.data(), bytes_.size()); }

void password::append(char byte) noexcept
{
    if (byte == '\0') {
        holds_nul_ = true;
    }
    // One byte stays for the NUL after it.
    if (length_ + 1 < bytes_.size()) {
        bytes_[length_++] = byte;
    } else {
        too_long_ = true;
    }
}

bool password::same_as(const password &other) const noexcept
{
    unsigned char difference = length_ == other.length_ && too_long_ == other.too_long_ ? 0 : 1;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        difference |= static_cast<unsigned char>(bytes_[i] ^ other.bytes_[i]);
    }
    return difference == 0;
}

bool get_password(const job &work, bool from_input, password &out) noexcept
{
    if (from_input) {
        return from_standard_input(work, out) && takes(work, out);
    }
    const descriptor terminal(
        retried([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }));
    if (!terminal.open()) {
        return refuse(work, "no terminal to ask the password for ", shown{work.name()}, " in ",
                      work.where(), " at (/dev/tty: ", system_error{errno},
                      "): give it on standard input, with --stdin");
    }
    return at_terminal(work, terminal.get(), out) && takes(work, out);
}
