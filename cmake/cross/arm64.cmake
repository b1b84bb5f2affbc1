# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian arm64 (64-bit ARM, little-endian).
#   cmake -S . -B build-arm64 --toolchain cmake/cross/arm64.cmake
set(cross_debian_arch arm64)
set(cross_gnu_type aarch64-linux-gnu)
set(cross_multiarch aarch64-linux-gnu)
set(cross_processor aarch64)
set(cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
