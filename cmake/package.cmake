# The Debian package: `cpack -G DEB` in the build directory gives
# zipglass_<version>_<arch>.deb, laid out for a prefix of /usr. It needs
# no network: CPack writes the archive itself, dpkg-shlibdeps (when
# installed) works out the libraries the programs need.
set(ZG_VERSION 1.0)
set(ZG_PKG ${CMAKE_SOURCE_DIR}/packaging)

# Manual pages and the changelog go in compressed, as Debian keeps them.
set(ZG_PKG_GZ)
foreach(page zipglass.1 zipglass-check.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${ZG_PKG}/${page} > ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    DEPENDS ${ZG_PKG}/${page} VERBATIM)
  list(APPEND ZG_PKG_GZ ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
endforeach()
add_custom_target(zg_package_files ALL DEPENDS ${ZG_PKG_GZ})
install(FILES ${CMAKE_BINARY_DIR}/packaging/zipglass.1.gz
              ${CMAKE_BINARY_DIR}/packaging/zipglass-check.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${ZG_PKG}/copyright
              ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/boards.md
        DESTINATION share/doc/zipglass)
# The examples and the guest script name the programs where this install
# puts them (/usr for the package).
foreach(file zipglass.ctl zipglass.socket zipglass@.service zipglass-guest)
  set(dir share/doc/zipglass/examples)
  if(file STREQUAL zipglass-guest)
    set(dir libexec/zipglass)
  endif()
  install(CODE "
    set(ZG_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    file(READ \"${ZG_PKG}/${file}\" text)
    file(CONFIGURE OUTPUT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/${file}\"
         CONTENT \"\${text}\" @ONLY)")
endforeach()
install(CODE "
  file(CHMOD \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/libexec/zipglass/zipglass-guest\"
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)")
install(FILES ${ZG_PKG}/zipglass.lintian-overrides DESTINATION share/lintian/overrides
        RENAME zipglass)

# The commands on PATH are links into libexec: the door finds its archivers
# beside the program it really is.
foreach(command zipglass zipglass-check)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(REMOVE \"\${bin}/${command}\")
    file(CREATE_LINK ../libexec/zipglass/${command} \"\${bin}/${command}\" SYMBOLIC)")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zipglass)
set(CPACK_PACKAGE_VERSION ${ZG_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The archivers' hard links, which CPack writes as copies.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package-links.cmake)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZIPGLASS maintainers <maintainers@users.noreply.c-seed-973b303f.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulletin-board door that shows a caller inside an archive")
# CPack puts the summary first and indents the rest as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZIPGLASS is a door program for bulletin-board systems: the board starts it
for one caller and hands it the caller's line (standard input and output,
a socket, or a serial device). It identifies the archive the caller chose,
unpacks it with the Debian extractors, shows a paged listing with the
archive's FILE_ID.DIZ beside it, pages text files, opens an archive inside
the archive, and logs every use. It reads the drop files of a dozen board
types.

zipglass-check tells the sysop, before the first caller, whether the
configuration, the archivers, the directories, the drop file and the
caller's line will work.")
# The extractors the archiver stand-ins run (tar is essential); nomarch
# reads ARC and PAK archives where unar cannot, 7-Zip reads every 7-Zip
# method and the ZIP methods unzip lacks, libarchive is the second reader of
# 7-Zip and CAB, and tar runs bzip2 and xz for compressed tar files.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unzip, arj, lhasa, unar, cabextract | libarchive-tools")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nomarch, 7zip, libarchive-tools, bzip2, xz-utils")
find_program(ZG_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZG_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, ")
endif()
include(CPack)
