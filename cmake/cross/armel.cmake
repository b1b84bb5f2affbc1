# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian armel (32-bit ARM, soft-float EABI).
#   cmake -S . -B build-armel --toolchain cmake/cross/armel.cmake
set(cross_debian_arch armel)
set(cross_qemu qemu-arm)
set(cross_control_flow "")
set(cross_ci_suite bookworm)
string(CONCAT cross_ci_why "32-bit ARM without hardware floating point; "
  "Debian 12: the mirror CI uses has no trixie libc6:armel")
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
