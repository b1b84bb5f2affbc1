// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// A terminal with its echo off, while a password is typed there.
#ifndef CRYPTLINE_USERS_TERMINAL_HPP
#define CRYPTLINE_USERS_TERMINAL_HPP

#include <termios.h>

// While one lives, the terminal it was begun on is its to change: echo
// goes off before each answer (quiet()), and the terminal is as it was once
// it ends.  Should SIGINT, SIGQUIT, SIGHUP, SIGTERM or SIGTSTP come
// meanwhile, the terminal is as it was first, and then the signal has its
// usual effect; SIGCONT, after a stop, turns echo off again.  One at a
// time.
class quiet_terminal {
  public:
    quiet_terminal() noexcept = default;
    quiet_terminal(const quiet_terminal &) = delete;
    quiet_terminal &operator=(const quiet_terminal &) = delete;
    quiet_terminal(quiet_terminal &&) = delete;
    quiet_terminal &operator=(quiet_terminal &&) = delete;
    ~quiet_terminal() { end(); }

    // Takes the terminal `terminal`; false (errno set) where it cannot.
    bool begin(int terminal) noexcept;
    // Echo off, and what was typed ahead and not yet read discarded, so
    // that it is not taken for the answer; false (errno set) where it failed.
    [[nodiscard]] bool quiet() const noexcept;
    // The terminal as it was, and the signals' actions; false (errno set)
    // where either could not be restored.
    bool end() noexcept;

  private:
    int terminal_ = -1;
    bool begun_ = false;
};

#endif
