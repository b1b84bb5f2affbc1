// SPDX-FileCopyrightText: 2026 The cryptline developers
// SPDX-License-Identifier: MIT

#include "hash.hpp"

#include "descriptor.hpp"
#include "job.hpp"
#include "password.hpp"
#include "say.hpp"

#include <crypt.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring> // and explicit_bzero
#include <string_view>

namespace {

// What the library asks of the random bytes it makes a salt from: 16, for
// every scheme (the DES-based one takes 12 bits of them).
constexpr std::size_t salt_random_bytes = 16;

constexpr std::string_view des_alphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool is_des(std::string_view hash) noexcept
{
    return hash.size() == des_hash_length &&
           hash.find_first_not_of(des_alphabet) == std::string_view::npos;
}

// A failure token of libxcrypt's ("*0", "*1") is no setting nor hash.
bool given(const char *result) noexcept { return result != nullptr && result[0] != '*'; }

// The hash field as crypt takes it, with a NUL after it; false where it is
// longer than any hash.
bool as_setting(std::string_view hash, std::array<char, CRYPT_OUTPUT_SIZE> &out) noexcept
{
    if (hash.size() >= out.size()) {
        return false;
    }
    std::copy(hash.begin(), hash.end(), out.data());
    out[hash.size()] = '\0';
    return true;
}

// The library's result for the password under `setting`, in `data`.
const char *crypt_with(const password &secret, const char *setting, crypt_data &data) noexcept
{
    return crypt_rn(secret.c_str(), setting, &data, static_cast<int>(sizeof data));
}

// The system's random bytes, for the salt.  The crypt library would draw
// them itself (through glibc's arc4random), but that ends the process
// where the system gives none, rather than fail.
bool random_bytes(std::array<char, salt_random_bytes> &out) noexcept
{
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t more =
            retried([&] { return getrandom(out.data() + got, out.size() - got, 0); });
        if (more <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(more);
    }
    return true;
}

} // namespace

bool make_des_hash(const job &work, const password &secret, des_hash &out) noexcept
{
    // The empty prefix selects the DES-based scheme (a null one would
    // select the library's default, yescrypt), under a salt that the
    // library makes from the system's random bytes.
    std::array<char, salt_random_bytes> random = {};
    if (!random_bytes(random)) {
        return refuse(work, "the system gave no random bytes for a salt, for ", work.where(), ": ",
                      system_error{errno});
    }
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting = {};
    if (!given(crypt_gensalt_rn("", 0, random.data(), static_cast<int>(random.size()),
                                setting.data(), static_cast<int>(setting.size())))) {
        return refuse(work, "the crypt library gave no DES-based salt for ", work.where(), ": ",
                      system_error{errno});
    }
    crypt_data data = {};
    const char *const hash = crypt_with(secret, setting.data(), data);
    const bool made = given(hash) && is_des(hash);
    if (made) {
        std::memcpy(out.text_.data(), hash, des_hash_length);
    }
    explicit_bzero(&data, sizeof data);
    if (!made) {
        return refuse(work, "the crypt library gave no DES-based hash for ", work.where());
    }
    return true;
}

scheme scheme_of(std::string_view hash) noexcept
{
    if (is_des(hash)) {
        return scheme::des;
    }
    std::array<char, CRYPT_OUTPUT_SIZE> setting = {};
    if (!as_setting(hash, setting)) {
        return scheme::unknown;
    }
    const int known = crypt_checksalt(setting.data());
    return known == CRYPT_SALT_OK || known == CRYPT_SALT_METHOD_LEGACY ||
                   known == CRYPT_SALT_TOO_CHEAP
               ? scheme::other
               : scheme::unknown;
}

verdict check_password(const job &work, const password &secret, std::string_view hash) noexcept
{
    std::array<char, CRYPT_OUTPUT_SIZE> setting = {};
    if (!as_setting(hash, setting)) {
        refuse(work, "the hash of ", shown{work.name()}, " in ", work.where(),
               " is of no scheme the crypt library knows");
        return verdict::cannot;
    }
    crypt_data data = {};
    const char *const result = crypt_with(secret, setting.data(), data);
    verdict found = verdict::cannot;
    if (given(result) && std::strlen(result) == hash.size()) {
        unsigned char difference = 0;
        for (std::size_t i = 0; i < hash.size(); ++i) {
            difference |= static_cast<unsigned char>(result[i] ^ hash[i]);
        }
        found = difference == 0 ? verdict::matches : verdict::differs;
    } else if (given(result)) {
        found = verdict::differs;
    }
    explicit_bzero(&data, sizeof data);
    if (found == verdict::cannot) {
        refuse(work, "the crypt library cannot check the hash of ", shown{work.name()}, " in ",
               work.where());
    }
    return found;
}
