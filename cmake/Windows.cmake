# The Windows package: one zip that unpacks into a folder of its own.
#
#   tools/windows.sh --package    builds build-win/kobrim-<version>-win64.zip
#
#   kobrim-<version>-win64\kobrim.exe
#   kobrim-<version>-win64\PKUNZIP.EXE            the ZIP adapter (when built with zlib)
#   kobrim-<version>-win64\README.txt             the two steps to a working set-up
#   kobrim-<version>-win64\filebase\Rafile.exe     the bundled file-base utility (RA names it)
#   kobrim-<version>-win64\MANUAL.md
#   kobrim-<version>-win64\KoBrim.cfg.example
install(TARGETS kobrim RUNTIME DESTINATION .)
install(TARGETS kobrim_filebase RUNTIME DESTINATION filebase)
if(KOBRIM_WINDOWS_PKUNZIP)
  # Beside kobrim.exe, where KoBrim looks for its adapters when there is no adapters folder.
  install(TARGETS kobrim_pkunzip RUNTIME DESTINATION .)
endif()
# The README with Windows line ends, for Notepad.
file(READ ${CMAKE_SOURCE_DIR}/cmake/windows/README.txt KOBRIM_README)
string(REPLACE "\n" "\r\n" KOBRIM_README "${KOBRIM_README}")
file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${KOBRIM_README}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/windows/README.txt)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/docs/MANUAL.md ${CMAKE_SOURCE_DIR}/docs/KoBrim.cfg.example
        DESTINATION .)

set(CPACK_PACKAGE_NAME kobrim)
set(CPACK_PACKAGE_VENDOR "KoBrim")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TIC file processor for the file section of a BBS")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
