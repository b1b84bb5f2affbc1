# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian s390x (IBM Z, 64-bit, big-endian).
#   cmake -S . -B build-s390x --toolchain cmake/cross/s390x.cmake
set(cross_debian_arch s390x)
set(cross_qemu qemu-s390x)
set(cross_control_flow "")
set(cross_ci_suite bookworm)
set(cross_ci_why "big-endian; Debian 12: the mirror CI uses has no trixie libc6:s390x")
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
