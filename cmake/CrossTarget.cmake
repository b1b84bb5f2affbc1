# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# A cross build configured without a toolchain file of cmake/cross/, as
# debhelper configures `dpkg-buildpackage -a ARCH`: the target's compiler,
# system and processor, and no emulator.  Finds the Debian architecture the
# build is for (from the compiler's multiarch directory) and reads what its
# file in cmake/cross/, the one home of each architecture's facts, says of
# it.  Sets, where they are not set already:
#   CRYPTLINE_DEBIAN_ARCH           the package's architecture
#   CRYPTLINE_CONTROL_FLOW          the architecture's control-flow flag
#   CMAKE_CROSSCOMPILING_EMULATOR   its qemu-user command, where installed
# and where that command is not installed, CRYPTLINE_EMULATOR_MISSING to
# its name, so that the tests that run the tool are skipped, naming it
# (tests/CMakeLists.txt).  A native build is left as it is.

if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

# cross_facts(ARCH): cross_qemu and cross_control_flow as
# cmake/cross/ARCH.cmake says them, or unset where there is no such file.
function(cross_facts arch)
  set(file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cross/${arch}.cmake)
  if(EXISTS ${file})
    set(cross_describe_only ON)
    include(${file})
    set(cross_qemu ${cross_qemu} PARENT_SCOPE)
    set(cross_control_flow "${cross_control_flow}" PARENT_SCOPE)
  endif()
endfunction()

if(NOT DEFINED CRYPTLINE_DEBIAN_ARCH)
  set(CRYPTLINE_DEBIAN_ARCH "")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    # -f: dpkg-buildpackage's DEB_HOST_* in the environment must not answer
    # for the compiler's triplet.
    execute_process(COMMAND dpkg-architecture -f -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE CRYPTLINE_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
cross_facts("${CRYPTLINE_DEBIAN_ARCH}")
if(NOT DEFINED cross_qemu)
  # The tests that run the tool are skipped, unless an emulator was given.
  message(STATUS "Cross build for '${CRYPTLINE_DEBIAN_ARCH}' (${CMAKE_LIBRARY_ARCHITECTURE}): "
    "cmake/cross/ has no file for it, which would name its emulator")
  return()
endif()
if(NOT DEFINED CRYPTLINE_CONTROL_FLOW)
  set(CRYPTLINE_CONTROL_FLOW "${cross_control_flow}")
endif()
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CRYPTLINE_QEMU ${cross_qemu})
  if(CRYPTLINE_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CRYPTLINE_QEMU})
  else()
    set(CRYPTLINE_EMULATOR_MISSING ${cross_qemu})
    message(STATUS "Cross build for ${CRYPTLINE_DEBIAN_ARCH}: ${cross_qemu} is missing, "
      "so the tests that run the tool are skipped, saying what to install")
    return()
  endif()
endif()
message(STATUS "Cross build for ${CRYPTLINE_DEBIAN_ARCH}: "
  "the tests run its executables under '${CMAKE_CROSSCOMPILING_EMULATOR}'")
