# Fails when a source of the servers, the launcher or the benchmarks includes the
# umbrella header protocol/proto.hpp: it pulls in the code of every schema file
# and costs seconds of compile time per file. Such sources include the headers of
# the schema files they use. Run as: cmake -DROOT=<source dir> -P umbrella_unused.cmake
set(offenders "")
foreach(area gameserver dispatch program bench)
  file(GLOB_RECURSE sources ${ROOT}/${area}/*.cpp ${ROOT}/${area}/*.hpp ${ROOT}/${area}/*.inc)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]protocol/proto\\.hpp[>\"]")
    if(lines)
      file(RELATIVE_PATH rel ${ROOT} ${source})
      list(APPEND offenders ${rel})
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "these sources include protocol/proto.hpp; include the schema files' own "
                      "headers instead:\n  ${text}")
endif()
