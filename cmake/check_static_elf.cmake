# cmake -DREADELF=<readelf> -DFILES=<executable>[;...] -P check_static_elf.cmake
# Fails unless every file is a static executable: no program interpreter and no NEEDED
# entry, so the kernel runs it without a dynamic loader or shared library.
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${READELF} --wide --program-headers --dynamic "${file}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(failed OR NOT out MATCHES "Program Headers:")
    message(FATAL_ERROR "${READELF} could not read ${file}: ${err}")
  endif()
  if(out MATCHES "INTERP|program interpreter")
    string(REGEX MATCH "Requesting program interpreter: [^]]*" interp "${out}")
    message(FATAL_ERROR "${file} has a program interpreter (${interp})")
  endif()
  if(out MATCHES "\\(NEEDED\\)")
    string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${out}")
    message(FATAL_ERROR "${file} needs shared libraries: ${needed}")
  endif()
  message(STATUS "${file}: static, no interpreter, no NEEDED entries")
endforeach()
