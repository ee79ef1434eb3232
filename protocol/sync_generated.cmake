# cmake -DSTAGE=<dir> -DOUT=<dir> -P sync_generated.cmake
#
# Brings OUT in line with STAGE, where protoc has just written every generated
# file afresh. A file whose content is unchanged keeps its time stamp, so a
# schema edit recompiles only the objects that include a file it changed.
# OUT holds generated files only: a file that STAGE no longer has (its schema
# file was removed or renamed) is deleted, so it cannot be included by mistake.
cmake_minimum_required(VERSION 3.25)

if(NOT STAGE OR NOT OUT)
  message(FATAL_ERROR "sync_generated.cmake needs -DSTAGE=<dir> -DOUT=<dir>")
endif()

file(GLOB_RECURSE staged RELATIVE ${STAGE} ${STAGE}/*)
foreach(name ${staged})
  get_filename_component(parent ${OUT}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(COPY_FILE ${STAGE}/${name} ${OUT}/${name} ONLY_IF_DIFFERENT)
endforeach()

file(GLOB_RECURSE present RELATIVE ${OUT} ${OUT}/*)
foreach(name ${present})
  if(NOT name IN_LIST staged)
    file(REMOVE ${OUT}/${name})
  endif()
endforeach()
