# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# The documents that a Debian package must hold (`cmake --install` installs
# them too), and the package itself: `cpack -G DEB` in the build directory
# makes cryptline_<version>_<arch>.deb from what `cmake --install --strip`
# installs; its Depends are computed from the executable by dpkg-shlibdeps.

# copyright, in Debian's machine-readable format, made from LICENSE: the
# holder and the text are stated there alone.  Debian calls the MIT license
# "Expat".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: expected the MIT license with one copyright line")
endif()
set(license_copyright "${CMAKE_MATCH_1}")
# Each line of the text indented by one space, and an empty one written " .".
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(CONFIGURE OUTPUT copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@

Files: *
Copyright: @license_copyright@
License: Expat
@license_text@
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# changelog.gz: CHANGELOG as it is, compressed as Debian ships changelogs.
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT changelog.gz
  COMMAND ${GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/CHANGELOG > changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG
  COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CRYPTLINE_MAINTAINER ""
  CACHE STRING "Maintainer field of the Debian package (empty: the newest CHANGELOG entry's)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is for its target (CPack would name the build
# machine's architecture), and its dependencies are read from the target's
# libraries: dpkg-shlibdeps follows DEB_HOST_ARCH (see the project config
# below).
if(CRYPTLINE_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CRYPTLINE_DEBIAN_ARCH})
endif()
if(CRYPTLINE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CRYPTLINE_MAINTAINER}")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${release_maintainer}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "cryptline NAME PASSWORD writes NAME, a colon and the password hashed by
crypt(3) with the traditional DES-based scheme, under a two-character salt
drawn from the clock-seeded C library generator. It has no options, reads
no input, and reports failure by its exit status alone.
.
cryptline-users adds, checks, changes and removes the line of a user in
such a file, by the rules of the program that reads it: under the file's
lock, with the password asked without echo, and the file replaced whole.")

# The package's timestamps come from SOURCE_DATE_EPOCH.  Where that is not
# set, take it from the newest changelog entry, as Debian's own build tools
# do, so that a plain `cpack` is reproducible too.  A cross build's
# dependencies are those of its target architecture.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [=[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND dpkg-parsechangelog -l "@PROJECT_SOURCE_DIR@/CHANGELOG" -STimestamp
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
if(NOT "@CRYPTLINE_DEBIAN_ARCH@" STREQUAL "")
  set(ENV{DEB_HOST_ARCH} "@CRYPTLINE_DEBIAN_ARCH@")
endif()
]=])

# The members of the .deb, whose modes CPack takes from the builder's umask,
# get dpkg-deb's.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebMemberModes.cmake)

include(CPack)
