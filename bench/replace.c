/* SPDX-FileCopyrightText: 2026 The cryptline developers */
/* SPDX-License-Identifier: MIT */

/* The floor of a change to a user file, in one process (bench/run):
 *
 *   replace FILE          FILE copied into FILE.new beside it, synced, and
 *                         renamed into its place
 *   replace --read FILE   FILE read, and nothing else
 *
 * Exit status 0, or 1 with a word on standard error. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fail(const char *what)
{
    perror(what);
    return 1;
}

int main(int argc, char *argv[])
{
    const int read_only = argc == 3 && strcmp(argv[1], "--read") == 0;
    if (argc != 2 && !read_only) {
        fputs("usage: replace [--read] FILE\n", stderr);
        return 2;
    }
    const char *const path = argv[argc - 1];
    size_t size = 0, capacity = 1 << 16;
    char *contents = malloc(capacity);
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (contents == NULL || in < 0)
        return fail(path);
    for (;;) {
        if (size == capacity && (contents = realloc(contents, capacity *= 2)) == NULL)
            return fail("realloc");
        const ssize_t got = read(in, contents + size, capacity - size);
        if (got < 0)
            return fail(path);
        if (got == 0)
            break;
        size += (size_t)got;
    }
    if (read_only)
        return 0;

    char fresh[4096];
    if (snprintf(fresh, sizeof fresh, "%s.new", path) >= (int)sizeof fresh)
        return fail("the new file's name");
    const int out = open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return fail(fresh);
    for (size_t written = 0; written < size;) {
        const ssize_t put = write(out, contents + written, size - written);
        if (put <= 0)
            return fail(fresh);
        written += (size_t)put;
    }
    if (fsync(out) != 0 || close(out) != 0 || rename(fresh, path) != 0)
        return fail(fresh);
    return 0;
}
