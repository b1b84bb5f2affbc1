# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian armhf (32-bit ARMv7 with hardware floating point).
#   cmake -S . -B build-armhf --toolchain cmake/cross/armhf.cmake
set(cross_debian_arch armhf)
set(cross_gnu_type arm-linux-gnueabihf)
set(cross_multiarch arm-linux-gnueabihf)
set(cross_processor armv7l)
set(cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
