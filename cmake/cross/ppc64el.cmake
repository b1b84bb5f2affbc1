# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian ppc64el (64-bit POWER, little-endian).
#   cmake -S . -B build-ppc64el --toolchain cmake/cross/ppc64el.cmake
set(cross_debian_arch ppc64el)
set(cross_gnu_type powerpc64le-linux-gnu)
set(cross_multiarch powerpc64le-linux-gnu)
set(cross_processor ppc64le)
set(cross_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
