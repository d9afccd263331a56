# CPack post-build script of the static build: writes the Built-Using field, which CPack
# cannot write itself, into the control file of each Debian package just built. The
# value, CPACK_KELVARA_BUILT_USING, names the source packages linked into the executable.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$" OR CPACK_KELVARA_BUILT_USING STREQUAL "")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nBuilt-Using:[^\n]*" "" control "${control}")
  string(REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_KELVARA_BUILT_USING}\nDescription:"
    control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "Built-Using: ${CPACK_KELVARA_BUILT_USING} (${package})")
endforeach()
