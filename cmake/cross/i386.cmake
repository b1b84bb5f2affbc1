# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian i386 (32-bit x86: a 32-bit time_t unless asked for 64 bits).
#   cmake -S . -B build-i386 --toolchain cmake/cross/i386.cmake
set(cross_debian_arch i386)
set(cross_gnu_type i686-linux-gnu)
set(cross_multiarch i386-linux-gnu)
set(cross_processor i686)
set(cross_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
