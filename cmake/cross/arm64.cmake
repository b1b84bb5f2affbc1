# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian arm64 (64-bit ARM, little-endian).
#   cmake -S . -B build-arm64 --toolchain cmake/cross/arm64.cmake
set(cross_debian_arch arm64)
set(cross_qemu qemu-aarch64)
set(cross_control_flow "-mbranch-protection=standard")
set(cross_ci_suite trixie)
set(cross_ci_why "the common one")
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
