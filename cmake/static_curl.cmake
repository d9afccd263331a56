# The static build's libraries built from Debian's source packages for the release the
# build runs on: libcurl, with c-ares as its resolver, and, on a target whose C library
# has a 32-bit time_t by default (armhf), OpenSSL. Each source is fetched by
# tools/fetch_debian_source.sh at the version Debian offers today, checked again at every
# configure, and built once per architecture; every preset of the checkout reuses them:
#
#   ${KELVARA_LIBRARY_DIR}/<source>/source                 the unpacked source,
#                                                          debian-source, debian-version
#   ${KELVARA_LIBRARY_DIR}/<source>/<debian arch>/build    the build tree, build.log
#   ${KELVARA_LIBRARY_DIR}/<source>/<debian arch>/install  include/, lib/*.a
#
# All of them are compiled with Debian's hardening flags and, where gcc makes them, as
# position-independent code, so that they link into a static PIE.
#
# zlib stays Debian's archive on every architecture: the program uses only its in-memory
# inflate, whose interface passes no time_t and no file offset.
#
# kelvara_static_openssl() (before find_package(OpenSSL)) builds OpenSSL where the target
# needs it and points FindOpenSSL at it. kelvara_static_curl() builds c-ares and libcurl,
# defines the imported target CURL::libcurl and sets, in the caller's scope,
# KELVARA_DEBIAN_ARCH. The global property KELVARA_BUILT_SOURCES collects the
# Built-Using entries of what was built here.

set(KELVARA_LIBRARY_DIR "${PROJECT_SOURCE_DIR}/build/debian" CACHE PATH
  "Where the static build keeps Debian's sources and the libraries built from them")
# A pin is for a mirror that lacks the newest source; the environment variable of the same
# name sets it for the presets' workflows.
set(KELVARA_SOURCE_PINS "$ENV{KELVARA_SOURCE_PINS}" CACHE STRING
  "Debian source versions to build instead of the newest, as SOURCE=VERSION entries \
(e.g. openssl=3.0.20-1~deb12u2)")

# Debian's build flags for C (dpkg-buildflags, without -g). gcc's own default,
# -fPIE, stays: every object must link into a static PIE on amd64.
set(_kelvara_library_cflags
  -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
# glibc's 32-bit targets keep a 32-bit time_t unless asked; it overflows in January 2038.
# Every C library that passes time_t or file offsets in its interface, and the program,
# are built with the 64-bit ones.
# (In CMAKE_C_FLAGS, not the Release flags, so that curl's configure checks see them and
# size its time_t right.)
set(KELVARA_TIME64_DEFINITIONS "")
set(_kelvara_time64_cflags "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KELVARA_TIME64_DEFINITIONS _TIME_BITS=64 _FILE_OFFSET_BITS=64)
  set(_kelvara_time64_cflags "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
endif()
list(JOIN _kelvara_library_cflags " " _kelvara_library_cflags)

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
  # c-ares reads /etc/hosts and resolv.conf itself, so no lookup goes through glibc's NSS
  # (whose modules a static program would dlopen), and curl's connect timeout bounds it.
  -DENABLE_ARES=ON
  -DENABLE_THREADED_RESOLVER=OFF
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
  "-DCMAKE_C_FLAGS_RELEASE=${_kelvara_library_cflags} -DNDEBUG"
  -DCMAKE_INSTALL_LIBDIR=lib
)

# c-ares: the static library only, with gcc's default PIE code.
set(_kelvara_cares_options
  -DCARES_STATIC=ON
  -DCARES_SHARED=OFF
  -DCARES_BUILD_TOOLS=OFF
  -DCARES_BUILD_TESTS=OFF
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_FLAGS_RELEASE=${_kelvara_library_cflags} -DNDEBUG"
  -DCMAKE_INSTALL_LIBDIR=lib
)

# OpenSSL, Debian's target and settings (debian/rules: security level 2 by default, the
# same protocol set), built as static libraries holding what a TLS 1.2 and 1.3 client
# with OpenSSL's default suites and groups needs: no engines, modules or legacy provider,
# no DTLS, SSLv3, SRP, compression, CMS, CMP or time stamps. The configuration directory
# is Debian's, as in the x86-64 build's libssl.
set(_kelvara_openssl_options
  --prefix=/usr --openssldir=/usr/lib/ssl
  no-shared no-module no-tests no-engine no-legacy no-comp no-zlib no-dtls no-ssl3
  no-ssl3-method no-srp no-idea no-mdc2 no-rc5 no-cmp no-ts no-cms no-ui-console
  no-rdrand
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

# _kelvara_debian_source(<binary package> <source var> <version var> <dir var>)
# Makes ${KELVARA_LIBRARY_DIR}/<source>/source hold the Debian source of <binary package>
# at the version Debian offers today (or as pinned in KELVARA_SOURCE_PINS), fetching it
# when it is missing or older. The caller holds no lock; this takes the source's own.
function(_kelvara_debian_source binary source_var version_var dir_var)
  set(fetch "${PROJECT_SOURCE_DIR}/tools/fetch_debian_source.sh")
  find_program(KELVARA_APT_GET apt-get)
  find_program(KELVARA_DPKG_SOURCE dpkg-source)
  if(NOT KELVARA_APT_GET OR NOT KELVARA_DPKG_SOURCE)
    message(FATAL_ERROR "kelvara: the static build links libraries built from Debian's "
      "source packages, which it fetches with apt-get and unpacks with dpkg-source "
      "(package dpkg-dev); this machine lacks them. Configure with -DKELVARA_STATIC=OFF "
      "to link the system's shared libcurl instead.")
  endif()
  execute_process(COMMAND sh "${fetch}" --newest ${binary} OUTPUT_VARIABLE newest
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "kelvara: the newest Debian version of ${binary} is unknown (see "
      "above)")
  endif()
  string(REPLACE " " ";" newest "${newest}")
  list(GET newest 0 source)
  list(GET newest 1 version)
  set(pin "")
  foreach(entry IN LISTS KELVARA_SOURCE_PINS)
    if(entry MATCHES "^${source}=(.+)$")
      set(pin "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT pin STREQUAL "" AND NOT pin STREQUAL version)
    message(WARNING "kelvara: building ${source} ${pin} as KELVARA_SOURCE_PINS asks, not "
      "${version}, the newest that Debian offers")
    set(version "${pin}")
  endif()

  set(dir "${KELVARA_LIBRARY_DIR}/${source}")
  file(MAKE_DIRECTORY "${dir}")
  file(LOCK "${dir}/lock" GUARD FUNCTION TIMEOUT 1800 RESULT_VARIABLE locked)
  if(NOT locked STREQUAL "0")
    message(FATAL_ERROR "kelvara: could not lock ${dir}/lock: ${locked}")
  endif()
  set(have "")
  set(wanted "")
  if(EXISTS "${dir}/source/debian-version")
    file(STRINGS "${dir}/source/debian-version" have LIMIT_COUNT 1)
  endif()
  if(EXISTS "${dir}/source/debian-wanted")
    file(STRINGS "${dir}/source/debian-wanted" wanted LIMIT_COUNT 1)
  endif()
  # A source fetched in place of a version that the archive did not serve stands until
  # Debian names a newer one; until then each configure warns, but fetches nothing.
  if(NOT have STREQUAL version AND NOT wanted STREQUAL version)
    if(have STREQUAL "")
      message(STATUS "kelvara: fetching Debian's ${source} ${version} source")
    else()
      message(STATUS "kelvara: Debian offers ${source} ${version}; replacing ${have}")
    endif()
    set(args ${binary} "${dir}/source")
    if(NOT pin STREQUAL "")
      list(APPEND args "${pin}")
    endif()
    execute_process(COMMAND sh "${fetch}" ${args} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "kelvara: fetching Debian's ${source} ${version} source failed "
        "(see above). Configure with -DKELVARA_STATIC=OFF to link the system's shared "
        "libraries instead.")
    endif()
  endif()
  file(STRINGS "${dir}/source/debian-version" have LIMIT_COUNT 1)
  if(NOT have STREQUAL version)
    message(WARNING "kelvara: Debian's archive lists ${source} ${version} but does not "
      "serve its source; building ${have}, the newest it serves, without the fixes of "
      "${version}. A newer Debian version is fetched by itself; to ask for ${version} "
      "again, delete ${dir}/source.")
    set(version "${have}")
  endif()
  set_property(GLOBAL APPEND PROPERTY KELVARA_BUILT_SOURCES "${source} (= ${version})")
  set(${source_var} "${source}" PARENT_SCOPE)
  set(${version_var} "${version}" PARENT_SCOPE)
  set(${dir_var} "${dir}" PARENT_SCOPE)
endfunction()

# _kelvara_build_library(<dir> <version> <arch> <library> <stamp text> <step>...)
# Builds one library in <dir>/<arch>/build and installs it into <dir>/<arch>/install,
# unless <library> (relative to install/) is there and was built from the same version
# with the same options. Each step is a command line with its words separated by "|".
function(_kelvara_build_library dir version arch library stamp)
  set(arch_dir "${dir}/${arch}")
  set(stamp "${version}\n${stamp}\n")
  set(stamp_file "${arch_dir}/stamp")
  set(old_stamp "")
  if(EXISTS "${stamp_file}")
    file(READ "${stamp_file}" old_stamp)
  endif()
  if(EXISTS "${arch_dir}/install/${library}" AND old_stamp STREQUAL stamp)
    return()
  endif()
  get_filename_component(name "${dir}" NAME)
  message(STATUS "kelvara: building ${name} ${version} for ${arch} in ${arch_dir}/build "
    "(once per architecture and version)")
  file(REMOVE_RECURSE "${arch_dir}/build" "${arch_dir}/install" "${stamp_file}")
  file(MAKE_DIRECTORY "${arch_dir}/build")
  set(n 0)
  foreach(step IN LISTS ARGN)
    math(EXPR n "${n} + 1")
    string(REPLACE "|" ";" step "${step}")
    _kelvara_run_logged("${arch_dir}/build.log.${n}" "building ${name} (step ${n})"
      ${CMAKE_COMMAND} -E chdir "${arch_dir}/build" ${step})
  endforeach()
  file(WRITE "${stamp_file}" "${stamp}")
endfunction()

# The compiler and tools of the target, for a build that does not take a toolchain file.
function(_kelvara_target_tools out)
  set(tools "CC=${CMAKE_C_COMPILER}")
  if(NOT CMAKE_C_COMPILER)
    string(REGEX REPLACE "g\\+\\+(-[0-9]+)?$" "gcc\\1" cc "${CMAKE_CXX_COMPILER}")
    set(tools "CC=${cc}")
  endif()
  list(APPEND tools "AR=${CMAKE_AR}" "RANLIB=${CMAKE_RANLIB}")
  set(${out} "${tools}" PARENT_SCOPE)
endfunction()

function(kelvara_static_openssl)
  if(KELVARA_TIME64_DEFINITIONS STREQUAL "")
    return()  # Debian's libssl.a already has a 64-bit time_t
  endif()
  _kelvara_debian_arch(arch)
  _kelvara_debian_source(libssl3 source version dir)
  # Debian's paths, as in its libssl: the directories of engines and modules compiled in
  # name no path of this checkout (and are never used: the program loads neither).
  set(install "${dir}/${arch}/install/usr")
  set(libdir "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  # Debian's OpenSSL target of the architecture, e.g. debian-armhf.
  _kelvara_target_tools(tools)
  separate_arguments(flags UNIX_COMMAND "${_kelvara_library_cflags} ${_kelvara_time64_cflags}")
  set(configure env ${tools} perl "${dir}/source/Configure" debian-${arch}
    ${_kelvara_openssl_options} "--libdir=${libdir}" ${flags})
  string(REPLACE ";" "|" configure "${configure}")
  _kelvara_build_library("${dir}" "${version}" "${arch}" "usr/${libdir}/libssl.a"
    "${configure}" "${configure}" "nice|-n|5|make|-j2|build_libs"
    "make|install_dev|DESTDIR=${dir}/${arch}/install")
  set(OPENSSL_ROOT_DIR "${install}" CACHE PATH "" FORCE)
  set(OPENSSL_INCLUDE_DIR "${install}/include" CACHE PATH "" FORCE)
  set(OPENSSL_SSL_LIBRARY "${install}/${libdir}/libssl.a" CACHE FILEPATH "" FORCE)
  set(OPENSSL_CRYPTO_LIBRARY "${install}/${libdir}/libcrypto.a" CACHE FILEPATH "" FORCE)
endfunction()

function(kelvara_static_curl)
  _kelvara_debian_arch(arch)
  set(toolchain "")
  if(CMAKE_TOOLCHAIN_FILE)
    set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
  endif()

  _kelvara_debian_source(libc-ares2 source cares_version cares_dir)
  set(cares "${cares_dir}/${arch}/install")
  string(STRIP "${_kelvara_time64_cflags} -ffile-prefix-map=${cares_dir}/source=c-ares -ffile-prefix-map=${cares_dir}/${arch}/build=c-ares-build" cflags)
  set(options ${_kelvara_cares_options} ${toolchain} "-DCMAKE_INSTALL_PREFIX=${cares}"
    "-DCMAKE_C_FLAGS=${cflags}")
  string(REPLACE ";" "|" steps
    "${CMAKE_COMMAND};-S;${cares_dir}/source;-B;.;-G;Unix Makefiles;${options}")
  _kelvara_build_library("${cares_dir}" "${cares_version}" "${arch}" lib/libcares.a
    "${options}" "${steps}" "${CMAKE_COMMAND}|--build|.|--parallel|2"
    "${CMAKE_COMMAND}|--install|.")

  _kelvara_debian_source(libcurl4 source curl_version curl_dir)
  set(install "${curl_dir}/${arch}/install")
  # Paths of this checkout must not reach the library: two checkouts build the same bytes.
  string(STRIP "${_kelvara_time64_cflags} -ffile-prefix-map=${curl_dir}/source=curl -ffile-prefix-map=${curl_dir}/${arch}/build=curl-build" cflags)
  set(options ${_kelvara_curl_options} ${toolchain} "-DCMAKE_INSTALL_PREFIX=${install}"
    "-DCMAKE_C_FLAGS=${cflags}"
    "-DCARES_INCLUDE_DIR=${cares}/include" "-DCARES_LIBRARY=${cares}/lib/libcares.a"
    # c-ares's version is part of the options, so a new one rebuilds curl.
    "-DKELVARA_CARES_VERSION=${cares_version}")
  if(NOT KELVARA_TIME64_DEFINITIONS STREQUAL "")
    list(APPEND options "-DOPENSSL_ROOT_DIR=${OPENSSL_ROOT_DIR}"
      "-DOPENSSL_INCLUDE_DIR=${OPENSSL_INCLUDE_DIR}"
      "-DOPENSSL_SSL_LIBRARY=${OPENSSL_SSL_LIBRARY}"
      "-DOPENSSL_CRYPTO_LIBRARY=${OPENSSL_CRYPTO_LIBRARY}"
      "-DKELVARA_OPENSSL_STAMP=${OPENSSL_SSL_LIBRARY}")
  endif()
  string(REPLACE ";" "|" steps
    "${CMAKE_COMMAND};-S;${curl_dir}/source;-B;.;-G;Unix Makefiles;${options}")
  _kelvara_build_library("${curl_dir}" "${curl_version}" "${arch}" lib/libcurl.a
    "${options}" "${steps}" "${CMAKE_COMMAND}|--build|.|--parallel|2"
    "${CMAKE_COMMAND}|--install|.")

  # curl sizes time_t in its configure checks; a 32-bit one would cap its dates at 2038.
  file(STRINGS "${curl_dir}/${arch}/build/lib/curl_config.h" time_t_size
    REGEX "^#define SIZEOF_TIME_T ")
  if(NOT KELVARA_TIME64_DEFINITIONS STREQUAL "" AND NOT time_t_size MATCHES " 8$")
    message(FATAL_ERROR "kelvara: curl was configured with a 32-bit time_t (${time_t_size})")
  endif()

  add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION "${install}/lib/libcurl.a"
    INTERFACE_INCLUDE_DIRECTORIES "${install}/include"
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "${cares}/lib/libcares.a;OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
  set(KELVARA_DEBIAN_ARCH "${arch}" PARENT_SCOPE)
endfunction()

# kelvara_built_using(<out> <source>=<static library>...)
# The Built-Using value of the static package: the source package and exact version of
# each library built here (as fetched), and of the other static libraries linked in
# (openssl, zlib, glibc), found from the package that owns each. A cross toolchain's C
# library comes from a package built from another source; its own Built-Using names the
# glibc version it holds. A library built here has no owner; its entry is already there.
function(kelvara_built_using out)
  get_property(entries GLOBAL PROPERTY KELVARA_BUILT_SOURCES)
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 wanted)
    list(GET pair 1 file)
    file(REAL_PATH "${file}" file)
    file(REAL_PATH "${KELVARA_LIBRARY_DIR}" built_here)
    string(FIND "${file}" "${built_here}/" at)
    if(at EQUAL 0)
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
