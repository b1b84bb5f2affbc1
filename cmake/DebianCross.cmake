# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# What every cross build for a Debian architecture shares.  Each toolchain
# file in cmake/cross/, one an architecture, holds all that the build, the
# tests and CI know of its architecture, and includes this file:
#
#   cross_debian_arch   Debian's name of the architecture (arm64, i386, ...)
#   cross_qemu          the qemu-user command that runs its executables
#   cross_control_flow  the compiler flag of its control-flow protection,
#                       or "" where GCC offers none
#   cross_ci_suite      the fresh Debian root CI tests it in: trixie
#                       wherever its packages install from the mirror CI
#                       uses, else bookworm
#   cross_ci_why        why it is tested, and why in that suite: the label
#                       of its step in `tools/bootstrap cross` says it
#
# The rest comes from Debian's own dpkg-architecture: the GNU triplet of its
# cross compiler (g++-<triplet>), its multiarch directory (libcrypt-dev:<arch>
# installs there) and its processor.  The tests run the executable under
# qemu-user.
#
# `cmake -P cmake/cross/<arch>.cmake` checks a file alone, as the tests do,
# and prints its settings; with cross_describe_only set, including a file
# sets these and nothing else (cmake/CrossTarget.cmake reads them so).

set(_cross_needed cross_debian_arch cross_qemu cross_control_flow cross_ci_suite cross_ci_why)
foreach(_variable IN LISTS _cross_needed)
  if(NOT DEFINED ${_variable})
    message(FATAL_ERROR "${CMAKE_PARENT_LIST_FILE} does not set ${_variable}: a toolchain "
      "file sets each of ${_cross_needed} (cmake/DebianCross.cmake says what each is)")
  endif()
endforeach()
if(NOT cross_ci_suite MATCHES "^(trixie|bookworm)$")
  message(FATAL_ERROR "${CMAKE_PARENT_LIST_FILE}: cross_ci_suite is trixie or bookworm, "
    "not '${cross_ci_suite}'")
endif()
# -f: the DEB_HOST_* that dpkg-buildpackage puts in the environment must not
# answer for this architecture.
foreach(_variable IN ITEMS GNU_TYPE MULTIARCH GNU_CPU)
  execute_process(COMMAND dpkg-architecture -f -a ${cross_debian_arch} -qDEB_HOST_${_variable}
    OUTPUT_VARIABLE _cross_${_variable} OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE _cross_error RESULT_VARIABLE _cross_status)
  if(NOT _cross_status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_PARENT_LIST_FILE}: dpkg-architecture (Debian package "
      "dpkg-dev) knows no architecture '${cross_debian_arch}': ${_cross_error}")
  endif()
endforeach()
# Run as a script, it prints the settings that CI reads, on one line
# (tools/cross-architectures reads it):  -- ARCH SUITE WHY
if(CMAKE_SCRIPT_MODE_FILE)
  message(STATUS "${cross_debian_arch} ${cross_ci_suite} ${cross_ci_why}")
  return()
elseif(cross_describe_only)
  # Read for its facts alone, by a cross build that set up its own
  # toolchain (cmake/CrossTarget.cmake).
  return()
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${_cross_GNU_CPU})
set(CMAKE_LIBRARY_ARCHITECTURE ${_cross_MULTIARCH})
set(CMAKE_CXX_COMPILER ${_cross_GNU_TYPE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_qemu})

# pkg-config reads the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${_cross_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)

# The Debian package is for the target, and dpkg-shlibdeps computes its
# dependencies from the target's libraries.
set(CRYPTLINE_DEBIAN_ARCH ${cross_debian_arch})
set(CRYPTLINE_CONTROL_FLOW "${cross_control_flow}")
