# cmake -DCPACK=<cpack> -DCONFIG=<build>/CPackConfig.cmake -DOUT=<dir> -P check_package.cmake
# Builds the Debian package of a static build tree with `cpack -G DEB` into OUT and fails
# unless lintian passes it (no error, no warning; the static link's tags are overridden in
# the package, each with its reason) and its control file names the sources linked in.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (tools/bootstrap.sh test installs it)")
endif()
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND ${CPACK} -G DEB --config "${CONFIG}" -B "${OUT}"
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE failed)
file(GLOB packages "${OUT}/*.deb")
list(LENGTH packages n)
if(failed OR NOT n EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB failed:\n${out}")
endif()
execute_process(COMMAND dpkg-deb --field ${packages} Built-Using
  OUTPUT_VARIABLE built_using OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(source IN ITEMS c-ares curl openssl zlib glibc)
  if(NOT built_using MATCHES "(^|, )${source} \\(= [^)]+\\)")
    message(FATAL_ERROR "${packages}: Built-Using lacks ${source}: '${built_using}'")
  endif()
endforeach()
message(STATUS "${packages}\nBuilt-Using: ${built_using}")
execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${packages}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE failed)
message(STATUS "lintian --fail-on error,warning:\n${out}")
if(failed)
  message(FATAL_ERROR "lintian finds errors or warnings in ${packages}")
endif()
