# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# What every cross build for a Debian architecture shares; each toolchain
# file in cmake/cross/ names its architecture and includes this.  The build
# uses Debian's cross compiler (g++-<gnu-type>) and the target's libraries
# from multiarch (libcrypt-dev:<arch>), and the tests run the executable
# under qemu-user.
#
#   cross_debian_arch  Debian's name of the architecture (arm64, i386, ...)
#   cross_gnu_type     the GNU triplet of its cross compiler
#   cross_multiarch    its multiarch directory under /usr/lib
#   cross_processor    uname -m on it
#   cross_qemu         the qemu-user command that runs its executables

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${cross_multiarch})
set(CMAKE_CXX_COMPILER ${cross_gnu_type}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_qemu})

# pkg-config reads the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${cross_multiarch}/pkgconfig:/usr/share/pkgconfig)

# The Debian package is for the target, and dpkg-shlibdeps computes its
# dependencies from the target's libraries.
set(CRYPTLINE_DEBIAN_ARCH ${cross_debian_arch})
