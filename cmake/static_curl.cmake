# The static build's libraries: libcurl with c-ares as its resolver and, on a target whose
# C library keeps a 32-bit time_t by default (armhf), OpenSSL, built from Debian's source
# packages by tools/build_libraries.sh into a cache that every checkout and preset on the
# machine shares (see the README's "Static build"). Configure builds nothing: it asks the
# tool where the prefix built for this compiler and recipe is, and stops, naming the
# command to run, when there is none.
#
# kelvara_find_static_libraries() points find_package(OpenSSL) and find_package(CURL) at
# that prefix and sets, in the caller's scope, KELVARA_DEBIAN_ARCH and
# KELVARA_TIME64_DEFINITIONS; the global property KELVARA_BUILT_SOURCES collects the
# Built-Using entries of the libraries built from source. zlib stays Debian's archive on
# every architecture: the program uses only its in-memory inflate, whose interface passes
# no time_t and no file offset.

set(KELVARA_LIBRARY_DIR "$ENV{KELVARA_LIBRARY_DIR}" CACHE PATH
  "Cache of the static build's libraries (empty: \${XDG_CACHE_HOME:-\$HOME/.cache}/kelvara/libraries)")

macro(kelvara_find_static_libraries)
  # glibc's 32-bit targets keep a 32-bit time_t unless asked; it overflows in January
  # 2038. The program is compiled with the 64-bit time_t and off_t its libraries have.
  set(KELVARA_TIME64_DEFINITIONS "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(KELVARA_TIME64_DEFINITIONS _TIME_BITS=64 _FILE_OFFSET_BITS=64)
  endif()

  set(_kelvara_tool "tools/build_libraries.sh")
  if(CMAKE_TOOLCHAIN_FILE)
    string(APPEND _kelvara_tool " --toolchain ${CMAKE_TOOLCHAIN_FILE}")
  endif()
  set(_kelvara_env "")
  if(NOT KELVARA_LIBRARY_DIR STREQUAL "")
    set(_kelvara_env "KELVARA_LIBRARY_DIR=${KELVARA_LIBRARY_DIR}")
  endif()
  separate_arguments(_kelvara_locate UNIX_COMMAND "${_kelvara_tool} --locate")
  execute_process(COMMAND env ${_kelvara_env} sh ${_kelvara_locate}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE _kelvara_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE _kelvara_error ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _kelvara_failed)
  if(_kelvara_failed)
    string(STRIP "${_kelvara_env} ${_kelvara_tool}" _kelvara_tool)
    message(FATAL_ERROR "kelvara: ${_kelvara_error}\n"
      "The static build links libraries built from Debian's sources, outside configure. "
      "Build them (once per machine and recipe; tools/bootstrap.sh does it), then "
      "configure again:\n  ${_kelvara_tool}\n"
      "or configure with -DKELVARA_STATIC=OFF to link the system's shared libraries.")
  endif()
  include("${_kelvara_prefix}/libraries.cmake")
  message(STATUS "kelvara: the static libraries of ${_kelvara_prefix}")
  set_property(GLOBAL PROPERTY KELVARA_BUILT_SOURCES "${KELVARA_BUILT_SOURCES}")

  if(NOT KELVARA_OPENSSL_DIR STREQUAL "")
    set(_kelvara_ssl_lib "${KELVARA_OPENSSL_DIR}/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
    set(OPENSSL_ROOT_DIR "${KELVARA_OPENSSL_DIR}" CACHE PATH "" FORCE)
    set(OPENSSL_INCLUDE_DIR "${KELVARA_OPENSSL_DIR}/include" CACHE PATH "" FORCE)
    set(OPENSSL_SSL_LIBRARY "${_kelvara_ssl_lib}/libssl.a" CACHE FILEPATH "" FORCE)
    set(OPENSSL_CRYPTO_LIBRARY "${_kelvara_ssl_lib}/libcrypto.a" CACHE FILEPATH "" FORCE)
  endif()
  # find_package(CURL) takes the CURLConfig.cmake that curl installed in the prefix, and
  # nothing of the system's.
  set(CURL_DIR "${KELVARA_CURL_DIR}/lib/cmake/CURL" CACHE PATH "" FORCE)
endmacro()

# kelvara_built_using(<out> <source>=<static library>...)
# The Built-Using value of the static package: the source package and exact version of
# each library built from source (from the prefix), and of the other static libraries
# linked in (openssl, zlib, glibc), found from the package that owns each. A cross
# toolchain's C library comes from a package built from another source; its own
# Built-Using names the glibc version it holds. A library built from source has no owner;
# its entry is already there.
function(kelvara_built_using out)
  get_property(entries GLOBAL PROPERTY KELVARA_BUILT_SOURCES)
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 wanted)
    list(GET pair 1 file)
    file(REAL_PATH "${file}" file)
    if(entries MATCHES "(^|;)${wanted} \\(=")
      continue()
    endif()
    execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "kelvara: no Debian package owns ${file}, linked into the static "
        "executable; its Built-Using entry cannot be written")
    endif()
    string(REGEX REPLACE ":[^:]*$" "" owner "${owner}")
    string(REGEX REPLACE ",.*" "" owner "${owner}")
    execute_process(COMMAND dpkg-query -W "-f=\${source:Package}\n\${source:Version}\n\${Built-Using}"
      "${owner}" OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" fields "${fields}")
    list(GET fields 0 source_package)
    list(GET fields 1 source_version)
    list(LENGTH fields n)
    if(source_package STREQUAL wanted)
      list(APPEND entries "${wanted} (= ${source_version})")
    elseif(n GREATER 2)
      list(GET fields 2 built_using)
      string(REGEX MATCH "(^|[ ,])${wanted} \\(= [^)]+\\)" entry "${built_using}")
      string(REGEX REPLACE "^[ ,]+" "" entry "${entry}")
      if(entry STREQUAL "")
        message(FATAL_ERROR "kelvara: ${file} comes from ${owner} (source ${source_package}), "
          "which names no ${wanted} version")
      endif()
      list(APPEND entries "${entry}")
    else()
      message(FATAL_ERROR "kelvara: ${file} comes from ${owner} (source ${source_package}), "
        "not from ${wanted}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES entries)
  list(JOIN entries ", " value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
