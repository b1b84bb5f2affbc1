# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# What every program of the package gets: libcrypt, the warnings and
# flags, the variants' options (CRYPTLINE_STATIC, CRYPTLINE_SANITIZE; the
# hardening is cmake/Hardening.cmake's, for every target), its place at
# the top of the build tree, where the docs and the tests find it, and its
# install, stripped as Debian strips.

find_package(PkgConfig REQUIRED)
# A static link needs libcrypt.a: have this one lookup find archives.
set(_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
if(CRYPTLINE_STATIC)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
pkg_check_modules(LIBCRYPT REQUIRED IMPORTED_TARGET libcrypt)
set(CMAKE_FIND_LIBRARY_SUFFIXES ${_suffixes})

# cryptline_program(TARGET DESTINATION): TARGET, an executable, linked
# against libcrypt and built as the others are, installed to DESTINATION.
function(cryptline_program target destination)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_link_libraries(${target} PRIVATE PkgConfig::LIBCRYPT)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wcast-qual -Wformat=2 -Wold-style-cast $<$<CXX_COMPILER_ID:GNU>:-Wuseless-cast>
    # No exceptions and no RTTI: the programs need no part of libstdc++.
    -fno-exceptions -fno-rtti)
  # Drop libraries a program does not call (the C++ runtime, libm,
  # libgcc_s), so that start-up loads only libcrypt and libc.  Not with
  # the sanitizers: their runtime intercepts crypt(), and the linker would
  # then drop libcrypt as not needed, leaving the interceptor nothing to
  # call.
  if(NOT CRYPTLINE_SANITIZE)
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()

  if(CRYPTLINE_STATIC)
    # With hardening on this is a static PIE: ASLR is kept.
    target_link_options(${target} PRIVATE $<IF:$<BOOL:${CRYPTLINE_HARDEN}>,-static-pie,-static>)
  endif()

  if(CRYPTLINE_SANITIZE)
    set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
    target_compile_options(${target} PRIVATE ${sanitize_flags} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE ${sanitize_flags})
  endif()

  install(TARGETS ${target} RUNTIME DESTINATION ${destination})
  # An install with --strip (and so the Debian package) also drops what
  # Debian's own dh_strip drops from an executable: the compilers'
  # identification in .comment, and .note.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${target}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()
