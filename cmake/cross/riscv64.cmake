# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian riscv64 (64-bit RISC-V).
#   cmake -S . -B build-riscv64 --toolchain cmake/cross/riscv64.cmake
set(cross_debian_arch riscv64)
set(cross_qemu qemu-riscv64)
set(cross_control_flow "")
set(cross_ci_suite trixie)
set(cross_ci_why "from Debian 13 on (Debian 12 has no libcrypt-dev:riscv64)")
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
