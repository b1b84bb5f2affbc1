# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Hardening as Debian's hardening=+all: PIE, stack protector, fortified libc
# calls, stack-clash protection, control-flow protection where the target has
# it, and RELRO with immediate binding.
#
# The flags go in front of CMAKE_<LANG>_FLAGS and CMAKE_*_LINKER_FLAGS rather
# than onto the targets, because target options come last on the command line:
# this way whatever a user sets in those variables comes later and wins (for
# instance -fno-stack-protector, or -U_FORTIFY_SOURCE).

if(NOT CRYPTLINE_HARDEN)
  return()
endif()

# Control-flow protection is each architecture's own: a cross build's
# toolchain file names it (CRYPTLINE_CONTROL_FLOW, from cmake/cross/); a
# native build takes Intel CET on x86, and pointer authentication with
# branch target identification on arm64.  A compiler may take a flag for
# another target with no more than a warning, so each is asked for only on
# its own architecture, and only where the compiler accepts it.
# CRYPTLINE_CONTROL_FLOW ends up as the flag used, for the tests.
set(_harden_compile "-fstack-protector-strong")
set(_harden_candidates -fstack-clash-protection)
if(NOT DEFINED CRYPTLINE_CONTROL_FLOW)
  set(CRYPTLINE_CONTROL_FLOW "")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    set(CRYPTLINE_CONTROL_FLOW -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(CRYPTLINE_CONTROL_FLOW -mbranch-protection=standard)
  endif()
endif()
list(APPEND _harden_candidates ${CRYPTLINE_CONTROL_FLOW})
include(CheckCXXCompilerFlag)
foreach(_flag IN LISTS _harden_candidates)
  string(MAKE_C_IDENTIFIER "CRYPTLINE_CXX_ACCEPTS${_flag}" _accepted)
  check_cxx_compiler_flag(${_flag} ${_accepted})
  if(${_accepted})
    string(APPEND _harden_compile " ${_flag}")
  elseif(_flag STREQUAL CRYPTLINE_CONTROL_FLOW)
    set(CRYPTLINE_CONTROL_FLOW "")
  endif()
endforeach()
# _FORTIFY_SOURCE needs optimisation; glibc warns about it in a -O0 build.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  string(APPEND _harden_compile " -D_FORTIFY_SOURCE=2")
endif()
set(_harden_link "-Wl,-z,relro -Wl,-z,now")

if(CRYPTLINE_STATIC)
  # The static link is made a static PIE by the target (-static-pie); letting
  # CMake manage PIE here would add a -pie that turns it dynamic again.
  string(APPEND _harden_compile " -fPIE")
else()
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

set(CMAKE_CXX_FLAGS "${_harden_compile} ${CMAKE_CXX_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS "${_harden_link} ${CMAKE_EXE_LINKER_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS "${_harden_link} ${CMAKE_SHARED_LINKER_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS "${_harden_link} ${CMAKE_MODULE_LINKER_FLAGS}")
