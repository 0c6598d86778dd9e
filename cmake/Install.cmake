# Installation of the operator's side (the program and the adapters are installed by the top
# CMakeLists.txt) and the Debian package.
#
#   cmake --install <build> --prefix /usr/local    installs into a prefix
#   (cd <build> && cpack -G DEB)                    builds kobrim_<version>_<arch>.deb

# The man page and the changelog are installed compressed with gzip -9n, as Debian's policy
# wants them (no name or time stamp inside, so the same source gives the same package).
# Without gzip they are installed as they are.
find_program(KOBRIM_GZIP gzip)
set(KOBRIM_MAN_PAGE ${CMAKE_SOURCE_DIR}/docs/kobrim.1)
set(KOBRIM_CHANGELOG ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
if(KOBRIM_GZIP)
  set(packed ${CMAKE_BINARY_DIR}/packed)
  add_custom_command(OUTPUT ${packed}/kobrim.1.gz ${packed}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packed}
    COMMAND ${CMAKE_COMMAND} -E copy ${KOBRIM_MAN_PAGE} ${KOBRIM_CHANGELOG} ${packed}
    COMMAND ${KOBRIM_GZIP} -9nf ${packed}/kobrim.1 ${packed}/changelog
    DEPENDS ${KOBRIM_MAN_PAGE} ${KOBRIM_CHANGELOG})
  add_custom_target(kobrim_packed_docs ALL DEPENDS ${packed}/kobrim.1.gz ${packed}/changelog.gz)
  set(KOBRIM_MAN_PAGE ${packed}/kobrim.1.gz)
  set(KOBRIM_CHANGELOG ${packed}/changelog.gz)
endif()
install(FILES ${KOBRIM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/docs/MANUAL.md ${CMAKE_SOURCE_DIR}/docs/KoBrim.cfg.example
              ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${KOBRIM_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Only the Debian package carries the note to lintian about the statically linked adapter.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kobrim
        COMPONENT debian EXCLUDE_FROM_ALL)
# The Debian package also runs KoBrim as a service: the units (shipped disabled), the
# configuration in /etc/kobrim (a conffile whose every keyword is commented out), the log's
# rotation and the maintainer scripts that make the user ftn. Their places lie beside the
# package's /usr, named from there, so that nothing of them is ever installed into a prefix.
set(KOBRIM_DEB ${CMAKE_SOURCE_DIR}/cmake/debian)
install(FILES ${KOBRIM_DEB}/kobrim.service ${KOBRIM_DEB}/kobrim.timer ${KOBRIM_DEB}/kobrim.path
        DESTINATION ../lib/systemd/system COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${KOBRIM_DEB}/KoBrim.cfg DESTINATION ../etc/kobrim COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${KOBRIM_DEB}/kobrim.logrotate DESTINATION ../etc/logrotate.d RENAME kobrim
        COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${KOBRIM_DEB}/conffiles;${KOBRIM_DEB}/postinst;${KOBRIM_DEB}/prerm;${KOBRIM_DEB}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_PACKAGE_NAME kobrim)
set(CPACK_PACKAGE_VENDOR "KoBrim")
# Whoever builds packages for others names themselves here (-DKOBRIM_PACKAGE_CONTACT=...).
set(KOBRIM_PACKAGE_CONTACT "KoBrim maintainers <kobrim@example.org>"
    CACHE STRING "The maintainer named by the Debian package")
set(CPACK_PACKAGE_CONTACT "${KOBRIM_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TIC file processor for the file section of a BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "KoBrim places the files that arrive in a BBS inbound directory, announced by
TIC files, into the directories of their file areas, writes a list file per
area, optionally takes the description from a FILE_ID.DIZ inside the archive,
logs what it did and hands the list files to the BBS's file-base utility.")
# One package with everything, the lintian note included.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kobrim;ALL;/"
                                 "${CMAKE_BINARY_DIR};kobrim;debian;/")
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
# postinst makes the user ftn with adduser, as the mailer packages do.
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, adduser")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, logrotate")

include(CPack)
