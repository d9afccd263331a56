# cmake -DREADELF=<readelf> -DPIE=ON|OFF -DBIND_NOW=ON|OFF -DFILES=<executable>[;...]
#       -P check_static_elf.cmake
# Fails unless every file is a static executable: no program interpreter and no NEEDED
# entry, so the kernel runs it without a dynamic loader or shared library; with a
# GNU_RELRO segment, the data the start-up code relocates made read-only after it. With
# PIE, it must be a static PIE: of type DYN, loaded at a random address, with its relative
# relocations packed (a RELR table), and (with BIND_NOW) marked to be relocated whole at
# start. A fixed-address static executable has no dynamic section, so neither applies to it.
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${READELF} --wide --file-header --program-headers --dynamic "${file}"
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
  if(NOT out MATCHES "\n  GNU_RELRO ")
    message(FATAL_ERROR "${file} has no GNU_RELRO segment")
  endif()
  string(REGEX MATCH "Type: +[A-Z]+" type "${out}")
  string(REGEX REPLACE "Type: +" "" type "${type}")
  if(PIE)
    if(NOT type MATCHES "DYN$")
      message(FATAL_ERROR "${file} is no static PIE: ${type}")
    endif()
    if(NOT out MATCHES "\\(RELR\\)")
      message(FATAL_ERROR "${file} has its relative relocations unpacked: no RELR table")
    endif()
    if(BIND_NOW AND NOT out MATCHES "\\(FLAGS\\) +[A-Z_ ]*BIND_NOW")
      message(FATAL_ERROR "${file} is not bound at start: no BIND_NOW in its dynamic section")
    endif()
    set(bound "")
    if(BIND_NOW)
      set(bound ", BIND_NOW")
    endif()
    message(STATUS "${file}: static PIE (${type}), no interpreter, no NEEDED entries, "
      "RELR, GNU_RELRO${bound}")
  else()
    if(NOT type MATCHES "EXEC$")
      message(FATAL_ERROR "${file} is no fixed-address static executable: ${type}")
    endif()
    message(STATUS "${file}: static (${type}), no interpreter, no NEEDED entries, GNU_RELRO")
  endif()
endforeach()
