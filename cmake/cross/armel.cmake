# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian armel (32-bit ARM, soft-float EABI).
#   cmake -S . -B build-armel --toolchain cmake/cross/armel.cmake
set(cross_debian_arch armel)
set(cross_gnu_type arm-linux-gnueabi)
set(cross_multiarch arm-linux-gnueabi)
set(cross_processor armv5tel)
set(cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
