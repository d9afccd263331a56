# The static build's libcurl: Debian's curl source package for the release the build runs
# on, fetched by tools/fetch_curl_source.sh and built with curl's own CMake as a static
# library holding only what kelvara uses (HTTPS over HTTP/1.1, OpenSSL, the threaded
# resolver). The source is fetched once per checkout, the library built once per
# architecture, and every preset of the checkout reuses them:
#
#   ${KELVARA_CURL_DIR}/source                       the unpacked source, debian-version
#   ${KELVARA_CURL_DIR}/<debian arch>/build          curl's build tree, build.log
#   ${KELVARA_CURL_DIR}/<debian arch>/install        include/, lib/libcurl.a
#
# kelvara_static_curl() defines the imported target CURL::libcurl and sets, in the caller's
# scope, KELVARA_DEBIAN_ARCH and KELVARA_CURL_DEBIAN_VERSION.

set(KELVARA_CURL_DIR "${PROJECT_SOURCE_DIR}/build/curl" CACHE PATH
  "Where the static build keeps Debian's curl source and the libcurl built from it")

# Everything kelvara does not use stays out: other protocols, proxies, cookies, netrc,
# alt-svc, HSTS, DNS-over-HTTPS, MIME, HTTP authentication, Unix sockets, and every
# optional library. Changing this list rebuilds the library.
set(_kelvara_curl_options
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_CURL_EXE=OFF
  -DBUILD_TESTING=OFF
  -DENABLE_MANUAL=OFF
  -DPICKY_COMPILER=OFF
  -DHTTP_ONLY=ON
  -DCURL_USE_OPENSSL=ON
  -DOPENSSL_USE_STATIC_LIBS=ON
  -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
  -DENABLE_ARES=OFF
  -DENABLE_THREADED_RESOLVER=ON
  -DENABLE_IPV6=ON
  -DENABLE_UNIX_SOCKETS=OFF
  -DENABLE_WEBSOCKETS=OFF
  -DCURL_DISABLE_PROXY=ON
  -DCURL_DISABLE_COOKIES=ON
  -DCURL_DISABLE_NETRC=ON
  -DCURL_DISABLE_ALTSVC=ON
  -DCURL_DISABLE_HSTS=ON
  -DCURL_DISABLE_DOH=ON
  -DCURL_DISABLE_MIME=ON
  -DCURL_DISABLE_HTTP_AUTH=ON
  -DCURL_DISABLE_NTLM=ON
  -DCURL_DISABLE_CRYPTO_AUTH=ON
  -DCURL_DISABLE_GETOPTIONS=ON
  -DCURL_DISABLE_PROGRESS_METER=ON
  -DCURL_DISABLE_LDAP=ON
  -DCURL_DISABLE_LDAPS=ON
  -DCURL_ZLIB=OFF
  -DCURL_BROTLI=OFF
  -DCURL_ZSTD=OFF
  -DUSE_NGHTTP2=OFF
  -DUSE_NGTCP2=OFF
  -DUSE_QUICHE=OFF
  -DUSE_MSH3=OFF
  -DCURL_USE_LIBSSH2=OFF
  -DCURL_USE_LIBSSH=OFF
  -DCURL_USE_LIBPSL=OFF
  -DUSE_LIBIDN2=OFF
  -DCURL_USE_GSSAPI=OFF
  # The program brings its own roots: no CA file or directory of the build machine.
  -DCURL_CA_BUNDLE=none
  -DCURL_CA_PATH=none
  -DCMAKE_DISABLE_FIND_PACKAGE_Perl=ON
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
  -DCMAKE_INSTALL_LIBDIR=lib
)

# The Debian architecture the compiler targets (amd64, armhf, ...).
function(_kelvara_debian_arch out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t${triplet}
    OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR arch STREQUAL "")
    message(FATAL_ERROR "kelvara: dpkg-architecture (package dpkg-dev) could not name the "
      "Debian architecture of ${triplet}. Install dpkg-dev, or configure with "
      "-DKELVARA_STATIC=OFF to link the system's shared libcurl instead.")
  endif()
  set(${out} "${arch}" PARENT_SCOPE)
endfunction()

function(_kelvara_run_logged log what)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE "${log}" ERROR_FILE "${log}.err"
    RESULT_VARIABLE failed)
  file(READ "${log}.err" errors)
  file(APPEND "${log}" "${errors}")
  file(REMOVE "${log}.err")
  if(failed)
    file(STRINGS "${log}" lines)
    list(LENGTH lines n)
    if(n GREATER 40)
      math(EXPR first "${n} - 40")
      list(SUBLIST lines ${first} 40 lines)
    endif()
    list(JOIN lines "\n" tail)
    message(FATAL_ERROR "kelvara: ${what} failed (log: ${log}):\n${tail}")
  endif()
endfunction()

function(kelvara_static_curl)
  _kelvara_debian_arch(arch)
  set(source "${KELVARA_CURL_DIR}/source")
  set(arch_dir "${KELVARA_CURL_DIR}/${arch}")
  set(build "${arch_dir}/build")
  set(install "${arch_dir}/install")
  set(library "${install}/lib/libcurl.a")

  # Two presets configuring at once wait for each other here.
  file(MAKE_DIRECTORY "${KELVARA_CURL_DIR}")
  file(LOCK "${KELVARA_CURL_DIR}/lock" GUARD FUNCTION TIMEOUT 1800 RESULT_VARIABLE locked)
  if(NOT locked STREQUAL "0")
    message(FATAL_ERROR "kelvara: could not lock ${KELVARA_CURL_DIR}/lock: ${locked}")
  endif()

  if(NOT EXISTS "${source}/debian-version")
    find_program(KELVARA_APT_GET apt-get)
    find_program(KELVARA_DPKG_SOURCE dpkg-source)
    if(NOT KELVARA_APT_GET OR NOT KELVARA_DPKG_SOURCE)
      message(FATAL_ERROR "kelvara: the static build links a libcurl built from Debian's curl "
        "source package, which it fetches with apt-get and unpacks with dpkg-source "
        "(package dpkg-dev); this machine lacks them. Configure with -DKELVARA_STATIC=OFF "
        "to link the system's shared libcurl instead.")
    endif()
    message(STATUS "kelvara: fetching Debian's curl source package into ${source}")
    execute_process(COMMAND sh "${PROJECT_SOURCE_DIR}/tools/fetch_curl_source.sh" "${source}"
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "kelvara: fetching the curl source package failed (see above). "
        "Configure with -DKELVARA_STATIC=OFF to link the system's shared libcurl instead.")
    endif()
  endif()
  file(STRINGS "${source}/debian-version" version LIMIT_COUNT 1)

  # Paths of this checkout must not reach the library: two checkouts build the same bytes.
  set(options ${_kelvara_curl_options}
    "-DCMAKE_C_FLAGS=-ffile-prefix-map=${source}=curl -ffile-prefix-map=${build}=curl-build"
    "-DCMAKE_INSTALL_PREFIX=${install}")
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND options "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
  endif()
  set(stamp "curl ${version}\n${options}\n")
  set(stamp_file "${arch_dir}/stamp")
  set(old_stamp "")
  if(EXISTS "${stamp_file}")
    file(READ "${stamp_file}" old_stamp)
  endif()
  if(NOT EXISTS "${library}" OR NOT old_stamp STREQUAL stamp)
    message(STATUS "kelvara: building a static libcurl ${version} for ${arch} in ${build} "
      "(a few minutes, once per architecture)")
    file(REMOVE_RECURSE "${build}" "${install}" "${stamp_file}")
    file(MAKE_DIRECTORY "${build}")
    set(log "${arch_dir}/build.log")
    _kelvara_run_logged("${log}" "configuring curl"
      ${CMAKE_COMMAND} -S "${source}" -B "${build}" -G "Unix Makefiles" ${options})
    _kelvara_run_logged("${log}.build" "building curl"
      ${CMAKE_COMMAND} --build "${build}" --parallel 2)
    _kelvara_run_logged("${log}.install" "installing curl"
      ${CMAKE_COMMAND} --install "${build}")
    file(WRITE "${stamp_file}" "${stamp}")
  endif()

  add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION "${library}"
    INTERFACE_INCLUDE_DIRECTORIES "${install}/include"
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
  set(KELVARA_DEBIAN_ARCH "${arch}" PARENT_SCOPE)
  set(KELVARA_CURL_DEBIAN_VERSION "${version}" PARENT_SCOPE)
endfunction()

# kelvara_built_using(<out> <static library>...)
# The Built-Using value of the static package: the source package and exact version of
# curl (as fetched), and of openssl, zlib and glibc, found from the package that owns each
# static library linked in. A cross toolchain's C library comes from a package built from
# another source; its own Built-Using names the glibc version it holds.
function(kelvara_built_using out)
  set(entries "curl (= ${KELVARA_CURL_DEBIAN_VERSION})")
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 wanted)
    list(GET pair 1 file)
    file(REAL_PATH "${file}" file)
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
