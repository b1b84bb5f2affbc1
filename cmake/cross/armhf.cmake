# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian armhf (32-bit ARMv7 with hardware floating point).
#   cmake -S . -B build-armhf --toolchain cmake/cross/armhf.cmake
set(cross_debian_arch armhf)
set(cross_qemu qemu-arm)
set(cross_control_flow "")
set(cross_ci_suite trixie)
set(cross_ci_why "32-bit ARM: the 64-bit clock")
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
