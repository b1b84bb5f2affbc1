# `cpack -G DEB` in the build directory makes cryptline_<version>_<arch>.deb
# from what `cmake --install` installs; its Depends are computed from the
# executable by dpkg-shlibdeps.

set(CRYPTLINE_MAINTAINER "cryptline maintainers <maintainers@cryptline.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CRYPTLINE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "cryptline NAME PASSWORD writes NAME, a colon and the password hashed by
crypt(3) with the traditional DES-based scheme, under a two-character salt
drawn from the clock-seeded C library generator. It has no options, reads
no input, and reports failure by its exit status alone.")

include(CPack)
