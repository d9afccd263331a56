# cmake -DNM=<nm> -DCURL=<libcurl.a> -P check_curl_resolver.cmake
# Fails unless the static libcurl resolves names with c-ares alone (it calls
# ares_getaddrinfo and none of glibc's lookups, which go through NSS and would load its
# modules, shared objects, in a static program) and was built without its headers API.
execute_process(COMMAND ${NM} --undefined-only "${CURL}" OUTPUT_VARIABLE out
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${CURL}")
endif()
string(REGEX MATCHALL "U (getaddrinfo|getnameinfo|gethostbyname[_r2]*|gethostbyaddr[_r]*)\n"
  glibc "${out}")
if(glibc)
  message(FATAL_ERROR "${CURL} calls glibc's lookups: ${glibc}")
endif()
if(NOT out MATCHES "U ares_getaddrinfo\n")
  message(FATAL_ERROR "${CURL} does not resolve with c-ares (no ares_getaddrinfo)")
endif()
message(STATUS "${CURL}: resolves with c-ares, calls none of glibc's lookups")
# Nor may it keep the header lines a server sends for its headers API, which the program
# never calls: the static libcurl is built without it.
execute_process(COMMAND ${NM} --defined-only "${CURL}" OUTPUT_VARIABLE out
  RESULT_VARIABLE failed)
if(failed OR out MATCHES " Curl_headers_push\n")
  message(FATAL_ERROR "${CURL} has libcurl's headers API (Curl_headers_push)")
endif()
message(STATUS "${CURL}: no headers API")
