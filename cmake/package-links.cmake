# Run by CPack once it has written the package. CPack writes a hard link as
# a copy, so the archivers, one program under many names, are linked to it
# again and the package is rebuilt with dpkg-deb, which keeps the links.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(dir ${tree}/usr/libexec/zipglass/archivers)
  file(SHA256 ${dir}/COMMAND.COM program)
  file(GLOB names RELATIVE ${dir} ${dir}/*)
  foreach(name IN LISTS names)
    file(SHA256 ${dir}/${name} sum)
    if(NOT name STREQUAL COMMAND.COM AND sum STREQUAL program)
      file(REMOVE ${dir}/${name})
      file(CREATE_LINK ${dir}/COMMAND.COM ${dir}/${name})
    endif()
  endforeach()
  # Installed-Size counts each linked file once now.
  execute_process(COMMAND du -sk --exclude=DEBIAN ${tree} OUTPUT_VARIABLE size
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^[0-9]+" size "${size}")
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${size}" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
