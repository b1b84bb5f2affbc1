// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

// Hashes: the DES-based one that a new line gets, as cryptline writes it,
// and any that the crypt library knows, checked.
#ifndef CRYPTLINE_USERS_HASH_HPP
#define CRYPTLINE_USERS_HASH_HPP

#include "job.hpp"
#include "password.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t des_hash_length = 13;

// A DES-based hash: 13 characters of the scheme's alphabet, the first two
// its salt.  Only make_des_hash() makes one.
class des_hash {
  public:
    // The characters, for writev.
    [[nodiscard]] char *data() noexcept { return text_.data(); }

  private:
    friend bool make_des_hash(const job &work, const password &secret, des_hash &out) noexcept;
    std::array<char, des_hash_length> text_ = {};
};

// Hashes the password under a salt that the crypt library makes from the
// system's random bytes (getrandom); refuses, saying so, where the system
// gives none, or the library no setting or no hash, or one that is not
// DES-based.
bool make_des_hash(const job &work, const password &secret, des_hash &out) noexcept;

enum class scheme : std::uint8_t { des, other, unknown };

// The scheme of a hash: DES-based, another that the crypt library knows
// (yescrypt, say), or none that it knows (or one it has disabled).
scheme scheme_of(std::string_view hash) noexcept;

// Whether the password opens `hash`, compared in a time that does not tell
// where they differ; cannot, saying so, where the library cannot check.
enum class verdict : std::uint8_t { matches, differs, cannot };
verdict check_password(const job &work, const password &secret, std::string_view hash) noexcept;

#endif
