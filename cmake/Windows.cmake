# The Windows package: one zip, without a folder of its own, that README.txt has unpacked into
# the folder KoBrim lives in (C:\KoBrim there), so that its paths are the ones the zip gives:
#
#   tools/windows.sh --package    builds build-win/kobrim-<version>-win64.zip
#
#   kobrim.exe
#   PKUNZIP.EXE            the ZIP adapter (when built with zlib)
#   README.txt             the two steps to a working set-up
#   filebase\Rafile.exe    the bundled file-base utility (RA names it)
#   MANUAL.md
#   KoBrim.cfg.example     the example configuration for Windows (cmake/windows/)
install(TARGETS kobrim RUNTIME DESTINATION .)
install(TARGETS kobrim_filebase RUNTIME DESTINATION filebase)
if(KOBRIM_WINDOWS_PKUNZIP)
  # Beside kobrim.exe, where KoBrim looks for its adapters when there is no adapters folder.
  install(TARGETS kobrim_pkunzip RUNTIME DESTINATION .)
endif()
# The README and the example configuration with Windows line ends, for Notepad.
foreach(text README.txt KoBrim.cfg.example)
  file(READ ${CMAKE_SOURCE_DIR}/cmake/windows/${text} KOBRIM_TEXT)
  string(REPLACE "\n" "\r\n" KOBRIM_TEXT "${KOBRIM_TEXT}")
  file(WRITE ${CMAKE_BINARY_DIR}/${text} "${KOBRIM_TEXT}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/cmake/windows/${text})
  install(FILES ${CMAKE_BINARY_DIR}/${text} DESTINATION .)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/docs/MANUAL.md DESTINATION .)

set(CPACK_PACKAGE_NAME kobrim)
set(CPACK_PACKAGE_VENDOR "KoBrim")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TIC file processor for the file section of a BBS")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
