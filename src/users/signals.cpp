// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "signals.hpp"

#include "job.hpp"
#include "lock.hpp"
#include "say.hpp"

#include <cerrno>
#include <csignal>

// Changes how the process takes signals that could cut a file's change short: one is ignored,
// three are blocked, and nothing here undoes either.
bool ignore_file_size_signal() noexcept
{
    struct sigaction ignored = {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    return sigaction(SIGXFSZ, &ignored, nullptr) == 0;
}

bool hold_signals(const job &work, const held_lock & /*lock*/) noexcept
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    // SIG_BLOCK adds these three to the mask already set; one that arrives stays pending.
    if (sigprocmask(SIG_BLOCK, &held, nullptr) != 0) {
        return refuse(work, "cannot hold off signals while ", work.where(),
                      " is changed: ", system_error{errno});
    }
    return true;
}
