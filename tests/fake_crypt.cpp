// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// A stand-in for crypt(3), preloaded by the tests to reach what the real
// library does only in rare conditions: it returns the value of the
// environment variable FAKE_CRYPT_RESULT, or a null pointer when that is
// unset.

#include <cstdlib>

extern "C" char *crypt(const char * /*phrase*/, const char * /*setting*/)
{
    return std::getenv("FAKE_CRYPT_RESULT");
}
