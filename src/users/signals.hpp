// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The signals that would end a change half way.
#ifndef CRYPTLINE_USERS_SIGNALS_HPP
#define CRYPTLINE_USERS_SIGNALS_HPP

#include "job.hpp"
#include "lock.hpp"

// Ignores SIGXFSZ, so that a write past the file-size limit fails (EFBIG)
// as any other failed write does, rather than end the process.
bool ignore_file_size_signal() noexcept;

// Blocks SIGINT, SIGTERM and SIGHUP from now to the end: the change goes
// on to its end, and the process exits as it went, never dying of one.
bool hold_signals(const job &work, const held_lock &lock) noexcept;

#endif
