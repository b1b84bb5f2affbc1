#include "salt.hpp"

#include <cstdlib>
#include <ctime>

void make_salt(salt_buffer &salt) noexcept
{
    // The salt is meant to be a function of the start second alone: runs
    // started within one second share it.  Not a source of secrets.
    // NOLINTNEXTLINE(cert-msc51-cpp): the clock seed is the documented behaviour
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // NOLINTNEXTLINE(cert-msc50-cpp): see above
    salt[0] = salt_alphabet[static_cast<unsigned>(std::rand()) & salt_index_mask];
    // NOLINTNEXTLINE(cert-msc50-cpp): see above
    salt[1] = salt_alphabet[(static_cast<unsigned>(std::rand()) >> 6U) & salt_index_mask];
    salt[2] = '\0';
}
