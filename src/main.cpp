// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// cryptline NAME PASSWORD
//
// Writes "NAME:HASH\n" to standard output, HASH being PASSWORD hashed by
// crypt(3) with the traditional DES-based scheme under a two-character salt.
// Exit status 0 once the whole line has been written, 1 otherwise.  Nothing
// is ever written to standard error.

#include "salt.hpp"

#include <crypt.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        return EXIT_FAILURE;
    }
    const char *const name = argv[1];
    const char *const password = argv[2];

    salt_buffer salt;
    make_salt(salt);

    // libxcrypt reports failure with a string that starts with '*' (for
    // instance for a password of 512 bytes or more); other builds return a
    // null pointer.  Neither is a hash: write no entry that no password
    // could ever match.
    const char *const hash = crypt(password, salt);
    if (hash == nullptr || hash[0] == '*') {
        return EXIT_FAILURE;
    }

    // Standard output gets a buffer here rather than one from the heap.  The
    // stream is closed before the buffer goes out of scope, on every path.
    // Should setvbuf fail, the stream keeps a buffer of its own: no harm.
    char out_buffer[BUFSIZ];
    static_cast<void>(std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer));

    // The line counts as written only once it has left the process: a full
    // disk or a closed standard output shows in the write or the close.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the one formatted write
    const bool written = std::printf("%s:%s\n", name, hash) >= 0;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): stdout is no allocation of ours
    const bool closed = std::fclose(stdout) == 0;
    return written && closed ? EXIT_SUCCESS : EXIT_FAILURE;
}
