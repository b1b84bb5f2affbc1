// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// The user file, opened in its folder and read whole.
#ifndef CRYPTLINE_USERS_USER_FILE_HPP
#define CRYPTLINE_USERS_USER_FILE_HPP

#include "descriptor.hpp"
#include "folder.hpp"
#include "job.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <string_view>

// A file's contents, on the heap, whose failure to grow is seen (new would
// throw, and exceptions are off).
class file_buffer {
  public:
    file_buffer() noexcept = default;
    file_buffer(const file_buffer &) = delete;
    file_buffer &operator=(const file_buffer &) = delete;
    file_buffer(file_buffer &&) = delete;
    file_buffer &operator=(file_buffer &&) = delete;
    ~file_buffer();

    // Reads the descriptor to its end; false (errno set) where that failed.
    bool read_all(const descriptor &from, std::size_t expected) noexcept;
    [[nodiscard]] std::string_view view() const noexcept { return {bytes_, size_}; }
    // The bytes, for writev.
    [[nodiscard]] char *data() const noexcept { return bytes_; }

  private:
    bool grow(std::size_t capacity) noexcept;

    char *bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct user_file {
    descriptor file;
    struct stat info = {};
    file_buffer contents;
};

// Opens the job's file in its folder and reads it.  Refuses, saying why, a
// file that is missing (it is never made here: its mode and group are its
// reader's), a symbolic link (naming where it leads), a file of more than
// one hard link, and anything but a regular file, without waiting on a
// FIFO.
bool open_user_file(const job &work, const user_folder &folder, user_file &out) noexcept;

#endif
