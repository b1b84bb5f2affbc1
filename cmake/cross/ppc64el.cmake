# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Debian ppc64el (64-bit POWER, little-endian).
#   cmake -S . -B build-ppc64el --toolchain cmake/cross/ppc64el.cmake
set(cross_debian_arch ppc64el)
set(cross_qemu qemu-ppc64le)
set(cross_control_flow "")
set(cross_ci_suite bookworm)
string(CONCAT cross_ci_why "ELFv2, whose symbols readelf prints with an extra column; "
  "Debian 12: the mirror CI uses has no trixie libc6:ppc64el")
include(${CMAKE_CURRENT_LIST_DIR}/../DebianCross.cmake)
