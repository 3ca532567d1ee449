# What an installed Quarrix is made of, beside the two programs (installed by
# src/app and src/cli), and the Debian package CPack builds of it:
#   cpack -G DEB --config build/CPackConfig.cmake   (scripts/package does it)

# The help files, where the program looks when they are not beside it.
install(FILES ${QUARRIX_HELP_FILES} DESTINATION ${QUARRIX_INSTALL_HELPDIR})

if(UNIX AND NOT APPLE)
  set(QUARRIX_APP_ID org.quarrix.Quarrix)
  # Where the project and its pictures are on the web, as a packager names
  # them (scripts/package takes QUARRIX_HOMEPAGE from the environment). Without
  # a home page the metainfo and the package name no address: one that leads
  # nowhere would fail AppStream's check.
  set(QUARRIX_HOMEPAGE "" CACHE STRING "The project's home page (none when empty)")
  set(QUARRIX_SCREENSHOT_BASE "" CACHE STRING
      "The address of the folder of the README's screenshots (default: HOMEPAGE/docs/screenshots)")

  set(_data ${CMAKE_BINARY_DIR}/share)
  configure_file(${CMAKE_SOURCE_DIR}/resources/${QUARRIX_APP_ID}.desktop.in
                 ${_data}/applications/${QUARRIX_APP_ID}.desktop @ONLY)
  include(${CMAKE_SOURCE_DIR}/cmake/QuarrixMetainfo.cmake)
  quarrix_write_metainfo(${CMAKE_SOURCE_DIR}/resources/${QUARRIX_APP_ID}.metainfo.xml.in
                         ${_data}/metainfo/${QUARRIX_APP_ID}.metainfo.xml)
  install(FILES ${_data}/applications/${QUARRIX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_data}/metainfo/${QUARRIX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Icons: the PNGs made from resources/art/quarrix.svg (resources/art/generate.sh)
  # and the SVG itself.
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/images/hicolor/${size}x${size}/${QUARRIX_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/resources/images/quarrix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUARRIX_APP_ID}.svg)

  # Manual pages: the version filled in, then gzipped without a name or a
  # time stamp, so that the same sources make the same package.
  find_program(QUARRIX_GZIP gzip REQUIRED)
  set(_manpages)
  foreach(page quarrix quarrix-extract)
    configure_file(${CMAKE_SOURCE_DIR}/resources/man/${page}.1.in ${_data}/man/man1/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${_data}/man/man1/${page}.1.gz
      COMMAND ${QUARRIX_GZIP} -9nc ${page}.1 > ${page}.1.gz
      DEPENDS ${_data}/man/man1/${page}.1
      WORKING_DIRECTORY ${_data}/man/man1
      COMMENT "Compressing the manual page ${page}(1)")
    list(APPEND _manpages ${_data}/man/man1/${page}.1.gz)
  endforeach()
  add_custom_target(quarrix_manpages ALL DEPENDS ${_manpages})
  install(FILES ${_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The package's licence (machine-readable) and its changelog, where Debian
  # keeps them.
  set(_doc ${CMAKE_INSTALL_DATADIR}/doc/quarrix)
  add_custom_command(OUTPUT ${_data}/changelog.Debian.gz
    COMMAND ${QUARRIX_GZIP} -9nc ${CMAKE_SOURCE_DIR}/resources/debian/changelog > ${_data}/changelog.Debian.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/debian/changelog
    COMMENT "Compressing the Debian changelog")
  add_custom_target(quarrix_changelog ALL DEPENDS ${_data}/changelog.Debian.gz)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${_data}/changelog.Debian.gz DESTINATION ${_doc})
  # What lintian is told to accept, and why (in the file).
  install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quarrix)

  # A stripped install (CPack's, or cmake --install --strip) also drops what
  # strip keeps and the programs do not need: the compilers' names and the
  # old .note section, as Debian's own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program quarrix quarrix-extract)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()

# The Debian package: quarrix_VERSION-REVISION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vantor)
set(CPACK_PACKAGE_CONTACT "Vantor <vantor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpack every ZIP archive of a folder in one run")
set(CPACK_PACKAGE_DESCRIPTION
    "Quarrix is a desktop program that unpacks every ZIP archive of one folder
into another folder in one run, with a progress bar and a log that says why
each failed archive failed. It reads stored, deflate, Deflate64, bzip2, LZMA,
xz, zstd and PPMd entries, PKZIP's Shrink and Implode, ZIP64, self-extractors,
split archives, old DOS and Windows code pages, and ZipCrypto and WinZip AES
encryption. It never writes outside the chosen folder and never replaces a
file without asking.
.
quarrix-extract does the same on the command line, for scripts.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(QUARRIX_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUARRIX_HOMEPAGE}")
endif()
# Version-revision, both from resources/debian/changelog (its top entry).
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUARRIX_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# A Debian package installs under /usr, whatever prefix the build tree has;
# the programs find their files relative to themselves.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
