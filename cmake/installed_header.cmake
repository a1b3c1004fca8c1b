# Run at build time: writes a header as a host sees it once installed, under
# the project's folder of the include folder. Its includes of the project's
# own headers gain the prefix "kqserver/", so they resolve from the include
# folder alone, as a host's #include <kqserver/...> does; each must name
# another installed header.
# usage: cmake -DIN=source -DOUT=copy -DINSTALLED=platform/a.h,... -P installed_header.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" INSTALLED "${INSTALLED}")
file(READ "${IN}" text)
string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
foreach(line IN LISTS includes)
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" header "${line}")
  if(NOT header IN_LIST INSTALLED)
    message(FATAL_ERROR "${IN} includes ${header}, which is not installed")
  endif()
  string(REPLACE "${line}" "#include \"kqserver/${header}\"" text "${text}")
endforeach()
file(WRITE "${OUT}" "${text}")
