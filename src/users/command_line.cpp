// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "command_line.hpp"

#include "job.hpp"
#include "readers.hpp"
#include "say.hpp"
#include "text.hpp"

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Turns the words of argv into a request, fills in the invocation that a run needs, and prints the
// help and version texts. Options are taken one word at a time until a word ends them, and the
// subcommand with its two operands is then read from the place where that scan stopped. A refusal
// is said on standard error, with the usage line after it, at the point where it is found, so
// request::usage leaves the caller nothing to explain. The invocation is filled as words are
// accepted and may be partly set when the result is not a run.
constexpr std::string_view usage =
    "usage: cryptline-users [--stdin] [--reader=READER] add|check|change|remove FILE NAME\n";

// The rest of the help, with the readers' words between its parts.
constexpr std::string_view help_before_readers =
    "\n"
    "Adds NAME's line to the user file FILE, checks or changes NAME's\n"
    "password there, or removes NAME's line: each change under the file's\n"
    "lock, FILE.lock, by a new file put in the old one's place.  The\n"
    "password is asked at the terminal, without echo (add and change ask\n"
    "twice), or read from a line of standard input.  A new hash is\n"
    "DES-based, as cryptline writes it.\n"
    "\n"
    "  --stdin          read the password from a line of standard input\n"
    "  --reader=READER  the program that reads FILE, where FILE is kept\n"
    "                   outside that program's folder: ";
// Begins with a newline because the part before it stops in mid-line, for the readers' words to
// complete.
constexpr std::string_view help_after_readers =
    "\n"
    "  --help           print this help, and exit\n"
    "  --version        print the version, and exit\n"
    "\n"
    "Exit status: 0 done (check: the password matches); 1 refused or\n"
    "failed (check: it does not match); 2 a usage error (check: cannot\n"
    "check).  More in cryptline-users(8).\n";

// The result is false whatever happens, so that take_action can return it as its own; take_option
// drops it with a comma and returns request::usage.
bool wrong(std::string_view what, std::string_view word) noexcept
{
    say(what, " '", shown{word}, "'");
    static_cast<void>(write_text(STDERR_FILENO, usage));
    return false;
}

// A repeated --reader replaces the earlier one, since `out.given` is assigned before it is tested.
// The message is put together piece by piece because the list of readers comes from a loop.
bool take_reader(std::string_view word, invocation &out) noexcept
{
    out.given = reader::named(word);
    if (out.given) {
        return true;
    }
    message words;
    words.add("cryptline-users: no reader '");
    words.add(shown{word});
    words.add("' (the readers are ");
    for (std::size_t i = 0; i < reader_count(); ++i) {
        words.add(i == 0 ? "" : ", ");
        words.add(reader_word(i));
    }
    words.add(")");
    words.send();
    static_cast<void>(write_text(STDERR_FILENO, usage));
    return false;
}

bool take_action(std::string_view word, invocation &out) noexcept
{
    const std::pair<std::string_view, action> actions[] = {{"add", action::add},
                                                           {"check", action::check},
                                                           {"change", action::change},
                                                           {"remove", action::remove}};
    // Only the whole word matches, in lower case: "rem" or "Add" is refused, and `out.what` then
    // keeps its earlier value.
    for (const auto &[name, what] : actions) {
        if (word == name) {
            out.what = what;
            return true;
        }
    }
    return wrong("no subcommand", word);
}

// Reads the option at argv[next], and its argument (moving `next` to it):
// std::nullopt to go on to the next word, else what the command line asks
// for; `next` is then the subcommand's place, for a run.
std::optional<request> take_option(int argc, char **argv, int &next, invocation &out) noexcept
{
    const std::string_view word = argv[next];
    const std::string_view reader_option = "--reader=";
    if (word == "--help") {
        // Answered at once, without a look at the words after it: `--help --bogus` prints the
        // help, while `--bogus --help` is a usage error.
        return request::help;
    }
    if (word == "--version") {
        return request::version;
    }
    if (word == "--stdin") {
        out.from_input = true;
        return std::nullopt;
    }
    if (word == "--reader") {
        if (next + 1 == argc) {
            return wrong("a reader is needed after", word), request::usage;
        }
        // Steps onto the argument here, and the caller's loop then steps past it. The argument is
        // taken whatever it looks like: `--reader --stdin` asks for a reader called "--stdin".
        return take_reader(argv[++next], out) ? std::nullopt : std::optional(request::usage);
    }
    if (starts_with(word, reader_option)) {
        return take_reader(from(word, reader_option.size()), out) ? std::nullopt
                                                                  : std::optional(request::usage);
    }
    if (word == "--") {
        // Past the "--" itself, which may leave `next` equal to argc; take_subcommand tests for
        // that before it reads argv[next].
        ++next;
        return request::run;
    }
    // A lone "-" and an empty word are not options: they end the scan, and take_action refuses
    // them as subcommands. The size test also comes first so that word[0] exists.
    if (word.size() > 1 && word[0] == '-') {
        return wrong("no option", word), request::usage;
    }
    return request::run;
}

// The subcommand at argv[next], and its two operands.
request take_subcommand(int argc, char **argv, int next, invocation &out) noexcept
{
    if (next == argc) {
        say("no subcommand given: add, check, change or remove");
        static_cast<void>(write_text(STDERR_FILENO, usage));
        return request::usage;
    }
    if (!take_action(argv[next], out)) {
        return request::usage;
    }
    // The count includes the subcommand: `add F N` gives 3. `add F N --stdin` gives 4 and is
    // refused with "found 3", since an option is not looked for after the subcommand.
    if (argc - next != 3) {
        say("expected two operands after ", shown{argv[next]}, ", FILE and NAME; found ",
            static_cast<std::size_t>(argc - next - 1));
        static_cast<void>(write_text(STDERR_FILENO, usage));
        return request::usage;
    }
    // Both point into argv, with no copy made, so argv must outlast the invocation.
    out.file = argv[next + 1];
    out.name = argv[next + 2];
    return request::run;
}

} // namespace

request read_command_line(int argc, char **argv, invocation &out) noexcept
{
    int next = 1;
    for (; next < argc; ++next) {
        // `next` goes by reference, so that an option can use up its argument, and so that on
        // request::run it already stands at the subcommand.
        const std::optional<request> asked = take_option(argc, argv, next, out);
        if (asked) {
            return *asked == request::run ? take_subcommand(argc, argv, next, out) : *asked;
        }
    }
    // Reached when the options used up every word, or there were none; take_subcommand then
    // reports the missing subcommand.
    return take_subcommand(argc, argv, next, out);
}

bool print_help() noexcept
{
    message readers;
    for (std::size_t i = 0; i < reader_count(); ++i) {
        readers.add(i == 0 ? "" : ", ");
        readers.add(reader_word(i));
    }
    // The chain stops at the first write that fails, so false can follow a help text already
    // printed in part.
    return write_text(STDOUT_FILENO, usage) && write_text(STDOUT_FILENO, help_before_readers) &&
           readers.write_to(STDOUT_FILENO) && write_text(STDOUT_FILENO, help_after_readers);
}

bool print_version() noexcept
{
    return write_text(STDOUT_FILENO, "cryptline-users (cryptline) " CRYPTLINE_VERSION "\n");
}
