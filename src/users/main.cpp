// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// cryptline-users [--stdin] [--reader=READER] add|check|change|remove FILE NAME
//
// Adds, checks, changes and removes the line of a user in a user file that
// cryptline's readers read: the manual page, cryptline-users(8), says
// what it does and what each exit status means.  It runs no other program.

#include "command_line.hpp"
#include "job.hpp"
#include "signals.hpp"
#include "subcommands.hpp"

int main(int argc, char *argv[])
{
    invocation asked;
    switch (read_command_line(argc, argv, asked)) {
    case request::help:
        return print_help() ? status_done : status_refused;
    case request::version:
        return print_version() ? status_done : status_refused;
    case request::usage:
        return status_usage;
    case request::run:
        break;
    }
    job work(asked.what, asked.file, asked.name, reader());
    if (!ignore_file_size_signal()) {
        refuse(work, "cannot ignore SIGXFSZ, which a file-size limit would end a change with");
        return work.refused();
    }
    return run(work, asked.given, asked.from_input);
}
