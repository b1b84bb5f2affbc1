// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "lock.hpp"

#include "descriptor.hpp"
#include "folder.hpp"
#include "job.hpp"
#include "say.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <optional>
#include <utility>

namespace {

// Takes the flock() that keeps changes of one user file apart. take_lock() opens or makes the lock
// file, sees to its type and mode, and tries the lock without blocking; only where another holds
// it does wait_for() block, with SIGALRM to break the wait. The signal handler tells wait_for()
// that time is up through waited_enough. A failure is reported through refuse() and comes back as
// nullopt.
constexpr mode_t lock_mode = S_IRUSR | S_IWUSR;
// Takes in the setuid, setgid and sticky bits, so a lock file of mode 4600 is brought back to 600
// too.
constexpr mode_t permission_bits = 07777;
constexpr time_t wait_seconds = 10;

// Set by SIGALRM once the wait is over.
volatile std::sig_atomic_t waited_enough = 0;

extern "C" void end_the_wait(int /*signal*/) { waited_enough = 1; }

// Waits for the lock, blocking (so that /proc/locks shows the wait), until
// a timer ends the wait.  The timer rings every second after the first
// time: should it ring before flock() starts to wait, the next ring still
// ends the wait.
bool wait_for(const job &work, int lock) noexcept
{
    struct sigaction ring = {};
    ring.sa_handler = end_the_wait; // no SA_RESTART: the ring ends flock()
    sigemptyset(&ring.sa_mask);
    struct sigaction before = {};
    // The interval comes first, then the first ring: it rings after 10 seconds, then at 11, 12 and
    // so on.
    const itimerval timer = {{1, 0}, {wait_seconds, 0}};
    if (sigaction(SIGALRM, &ring, &before) != 0 || setitimer(ITIMER_REAL, &timer, nullptr) != 0) {
        return refuse(work, "cannot wait for the lock of ", work.where(), ": ",
                      system_error{errno});
    }
    int locked = -1;
    // Another signal may also end flock() with EINTR; the loop then waits again on the same timer,
    // so the limit still counts from the start.
    while (locked != 0 && waited_enough == 0) {
        locked = flock(lock, LOCK_EX);
        if (locked != 0 && errno != EINTR) {
            break;
        }
    }
    // Kept now, since the calls that stop the timer may overwrite errno.
    const int error = errno;
    const itimerval stopped = {};
    // The timer stops before the old action returns: a late ring under the default action would
    // kill the process.
    if (setitimer(ITIMER_REAL, &stopped, nullptr) != 0 ||
        sigaction(SIGALRM, &before, nullptr) != 0) {
        return refuse(work, "cannot stop the timer of the wait for the lock of ", work.where(),
                      ": ", system_error{errno});
    }
    // Tested before waited_enough, so that a lock won just as the timer rings still counts.
    if (locked == 0) {
        return true;
    }
    if (waited_enough != 0) {
        return refuse(work, shown{work.file()}, ".lock is held by another");
    }
    return refuse(work, "cannot lock ", shown{work.file()}, ".lock: ", system_error{error});
}

} // namespace

std::optional<held_lock> take_lock(const job &work, const user_folder &folder) noexcept
{
    // O_NOFOLLOW refuses a symbolic link in the lock's place, and O_NONBLOCK keeps a FIFO there
    // from stalling the open until a writer comes.
    descriptor lock(retried([&] {
        return ::openat(folder.get(), folder.lock_name(),
                        O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                        lock_mode);
    }));
    struct stat info = {};
    if (!lock.open() || fstat(lock.get(), &info) != 0) {
        refuse(work, "cannot open the lock ", shown{work.file()}, ".lock: ", system_error{errno});
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(work, "the lock ", shown{work.file()}, ".lock is no regular file");
        return std::nullopt;
    }
    // A file just made can need this too, where the umask took bits from lock_mode.
    if ((info.st_mode & permission_bits) != lock_mode && fchmod(lock.get(), lock_mode) != 0) {
        refuse(work, "cannot make the lock ", shown{work.file()},
               ".lock its owner's alone: ", system_error{errno});
        return std::nullopt;
    }
    if (retried([&] { return flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
        if (errno != EWOULDBLOCK) {
            refuse(work, "cannot lock ", shown{work.file()}, ".lock: ", system_error{errno});
            return std::nullopt;
        }
        say(shown{work.file()}, ".lock is held by another; waiting ",
            static_cast<std::size_t>(wait_seconds), " seconds at most");
        if (!wait_for(work, lock.get())) {
            return std::nullopt;
        }
    }
    // The lock belongs to the open file, so the descriptor moves into held_lock: closing it would
    // let the lock go.
    return held_lock(std::move(lock));
}
