// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "terminal.hpp"

#include <termios.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>

// The signal handlers' state: globals, the one way a handler reaches any.
namespace {

int terminal_in_use = -1;
struct termios as_it_was = {};
struct termios without_echo = {};

// The signals that end (or stop) the process, each restoring the terminal
// first, and the actions they had before.
constexpr int restoring[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP};
struct sigaction actions_before[std::size(restoring)] = {};
struct sigaction continue_before = {};

extern "C" void restore_then_go_on(int signal_number);
extern "C" void quiet_again(int signal_number);

bool handle(int signal_number, void (*handler)(int), struct sigaction *before) noexcept
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signal_number, &action, before) == 0;
}

extern "C" void restore_then_go_on(int signal_number)
{
    const int saved = errno;
    static_cast<void>(tcsetattr(terminal_in_use, TCSANOW, &as_it_was));
    // The usual action, taken once this handler returns: the signal is
    // held until then.
    static_cast<void>(handle(signal_number, SIG_DFL, nullptr));
    static_cast<void>(raise(signal_number));
    errno = saved;
}

extern "C" void quiet_again(int /*signal_number*/)
{
    const int saved = errno;
    static_cast<void>(handle(SIGTSTP, restore_then_go_on, nullptr));
    static_cast<void>(tcsetattr(terminal_in_use, TCSANOW, &without_echo));
    errno = saved;
}

} // namespace

bool quiet_terminal::begin(int terminal) noexcept
{
    if (tcgetattr(terminal, &as_it_was) != 0) {
        return false;
    }
    without_echo = as_it_was;
    without_echo.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    terminal_in_use = terminal;
    terminal_ = terminal;
    begun_ = true;
    for (std::size_t i = 0; i < std::size(restoring); ++i) {
        // A signal ignored (as a shell ignores SIGINT for a background
        // command) stays ignored.
        if (sigaction(restoring[i], nullptr, &actions_before[i]) != 0 ||
            (actions_before[i].sa_handler != SIG_IGN &&
             !handle(restoring[i], restore_then_go_on, nullptr))) {
            return false;
        }
    }
    return handle(SIGCONT, quiet_again, &continue_before);
}

bool quiet_terminal::quiet() const noexcept
{
    return tcsetattr(terminal_, TCSAFLUSH, &without_echo) == 0;
}

bool quiet_terminal::end() noexcept
{
    if (!begun_) {
        return true;
    }
    begun_ = false;
    bool restored = tcsetattr(terminal_, TCSANOW, &as_it_was) == 0;
    for (std::size_t i = 0; i < std::size(restoring); ++i) {
        restored = sigaction(restoring[i], &actions_before[i], nullptr) == 0 && restored;
    }
    return sigaction(SIGCONT, &continue_before, nullptr) == 0 && restored;
}
