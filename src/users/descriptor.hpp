// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// File descriptors that close themselves, and system calls retried after
// a signal.
#ifndef CRYPTLINE_USERS_DESCRIPTOR_HPP
#define CRYPTLINE_USERS_DESCRIPTOR_HPP

#include <unistd.h>

#include <cerrno>
#include <utility>

// An open descriptor, closed when it goes.  That close is not checked: it
// is for descriptors that only read, or whose data is safe already (or
// never mattered).  One whose writes must be known to have reached the
// file is closed by close_checked().
class descriptor {
  public:
    descriptor() noexcept = default;
    explicit descriptor(int number) noexcept : number_(number) {}
    descriptor(descriptor &&other) noexcept : number_(std::exchange(other.number_, -1)) {}
    descriptor &operator=(descriptor &&other) noexcept
    {
        reset(std::exchange(other.number_, -1));
        return *this;
    }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor() { reset(-1); }

    [[nodiscard]] int get() const noexcept { return number_; }
    [[nodiscard]] bool open() const noexcept { return number_ >= 0; }

    // Closes it; false where the close failed.  EINTR is a failure too: on
    // Linux the descriptor is gone, and whether the data was written is
    // not known.
    bool close_checked() noexcept { return ::close(std::exchange(number_, -1)) == 0; }

  private:
    void reset(int number) noexcept
    {
        if (number_ >= 0) {
            static_cast<void>(::close(number_));
        }
        number_ = number;
    }

    int number_ = -1;
};

// Makes `call` (a system call that returns -1 on failure) again for as
// long as a signal interrupts it.
template <typename Call> auto retried(Call call) noexcept
{
    auto result = call();
    while (result == -1 && errno == EINTR) {
        result = call();
    }
    return result;
}

#endif
