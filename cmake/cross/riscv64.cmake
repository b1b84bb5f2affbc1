# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian riscv64 (64-bit RISC-V).
#   cmake -S . -B build-riscv64 --toolchain cmake/cross/riscv64.cmake
set(cross_debian_arch riscv64)
set(cross_gnu_type riscv64-linux-gnu)
set(cross_multiarch riscv64-linux-gnu)
set(cross_processor riscv64)
set(cross_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
