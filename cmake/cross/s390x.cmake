# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian s390x (IBM Z, 64-bit, big-endian).
#   cmake -S . -B build-s390x --toolchain cmake/cross/s390x.cmake
set(cross_debian_arch s390x)
set(cross_gnu_type s390x-linux-gnu)
set(cross_multiarch s390x-linux-gnu)
set(cross_processor s390x)
set(cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
