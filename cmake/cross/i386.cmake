# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian i386 (32-bit x86: a 32-bit time_t unless asked for 64 bits).
#   cmake -S . -B build-i386 --toolchain cmake/cross/i386.cmake
set(cross_debian_arch i386)
set(cross_qemu qemu-i386)
set(cross_control_flow "-fcf-protection")
set(cross_ci_suite trixie)
set(cross_ci_why "32-bit x86: the 64-bit clock")
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
