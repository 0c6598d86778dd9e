# Installation of the operator's side (the program and the adapters are installed by the top
# CMakeLists.txt) and the Debian package.
#
#   cmake --install <build> --prefix /usr/local    installs into a prefix
#   (cd <build> && cpack -G DEB)                    builds kobrim_<version>_<arch>.deb

install(FILES ${CMAKE_SOURCE_DIR}/docs/kobrim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/docs/MANUAL.md ${CMAKE_SOURCE_DIR}/docs/KoBrim.cfg.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kobrim)
set(CPACK_PACKAGE_VENDOR "KoBrim")
set(CPACK_PACKAGE_CONTACT "KoBrim maintainers <kobrim@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TIC file processor for the file section of a BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "KoBrim places the files that arrive in a BBS inbound directory, announced by TIC files,
into the directories of their file areas, writes a list file per area, optionally takes the
description from a FILE_ID.DIZ inside the archive, logs what it did and hands the list files
to the BBS's file-base utility.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The archivers the bundled adapters drive; without them USEDIZ finds no descriptions, and the
# program says so.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unzip, arj, lhasa, nomarch")
# The shared libraries the program links against, with the versions dpkg-shlibdeps finds; the
# list below stands in where dpkg-shlibdeps (package dpkg-dev) is not installed.
find_program(KOBRIM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KOBRIM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
