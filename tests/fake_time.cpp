// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// A stand-in for time(2), preloaded by the tests to pin the clock: it
// returns the seconds since the Epoch given, in decimal, by the environment
// variable FAKE_TIME_SECONDS.  The tool reads the clock through time() alone,
// so this pins everything it sees; nothing else is touched, and the stand-in
// has no set-up, no thread and no allocation, so it is safe under the
// sanitizers' runtime too.  Without a valid FAKE_TIME_SECONDS it aborts, so
// that a test cannot pass on the real clock by mistake.

#include <cerrno>
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t *tloc) noexcept
{
    const char *const text = std::getenv("FAKE_TIME_SECONDS");
    if (text == nullptr || *text == '\0') {
        std::abort();
    }
    char *end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno != 0) {
        std::abort();
    }
    const auto now = static_cast<std::time_t>(seconds);
    if (tloc != nullptr) {
        *tloc = now;
    }
    return now;
}
