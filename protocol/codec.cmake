# brisvane_protocol: wire runtime, protoc plugin and generated messages.

find_package(Protobuf REQUIRED)
# Imported targets are local to this folder; the generator function runs elsewhere too.
set(BRISVANE_PROTOC ${Protobuf_PROTOC_EXECUTABLE} CACHE INTERNAL "protoc")
set(BRISVANE_SYNC_GENERATED ${CMAKE_CURRENT_LIST_DIR}/sync_generated.cmake
    CACHE INTERNAL "copies changed generated files over")

# The generator runs at build time, so it is built first and never under the
# sanitizers' leak checker (libprotoc keeps process-lifetime allocations).
add_executable(protoc-gen-brisvane
  ${CMAKE_CURRENT_LIST_DIR}/plugin/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin/model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin/emit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin/names.cpp)
target_include_directories(protoc-gen-brisvane PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(protoc-gen-brisvane PRIVATE protobuf::libprotoc protobuf::libprotobuf)
set_target_properties(protoc-gen-brisvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${CMAKE_BINARY_DIR}/tools)

# brisvane_generate_protos(<sources-var> PROTO_DIR <dir> OUT_DIR <dir> PROTOS <files...>
#                          [PREFIX <path/>] [NAMESPACE <ns>] [UMBRELLA <header>]
#                          [REGISTRY <source>] [CMD_IDS <command-id list>])
# Runs protoc with the plugin over PROTOS (relative to PROTO_DIR) and sets
# <sources-var> to the generated .cpp files. Generated headers are included as
# "<PREFIX><stem>.pb.hpp" from OUT_DIR. OUT_DIR/PREFIX belongs to the generator:
# files there that it no longer writes are deleted.
function(brisvane_generate_protos out_var)
  cmake_parse_arguments(G "" "PROTO_DIR;OUT_DIR;PREFIX;NAMESPACE;UMBRELLA;REGISTRY;CMD_IDS" "PROTOS"
                        ${ARGN})
  if(NOT G_NAMESPACE)
    set(G_NAMESPACE brisvane::proto)
  endif()
  set(params "namespace=${G_NAMESPACE},prefix=${G_PREFIX}")
  set(outputs "")
  set(sources "")
  foreach(proto ${G_PROTOS})
    get_filename_component(stem ${proto} NAME_WE)
    list(APPEND outputs ${G_OUT_DIR}/${G_PREFIX}${stem}.pb.hpp)
    list(APPEND sources ${G_OUT_DIR}/${G_PREFIX}${stem}.pb.cpp)
  endforeach()
  if(G_UMBRELLA)
    string(APPEND params ",umbrella=${G_UMBRELLA}")
    list(APPEND outputs ${G_OUT_DIR}/${G_UMBRELLA})
  endif()
  set(extra_depends "")
  if(G_CMD_IDS)
    string(APPEND params ",cmd_ids=${G_CMD_IDS}")
    list(APPEND extra_depends ${G_CMD_IDS})
  endif()
  if(G_REGISTRY)
    string(APPEND params ",registry=${G_REGISTRY}")
    list(APPEND outputs ${G_OUT_DIR}/${G_REGISTRY})
  endif()
  set(abs_protos "")
  foreach(proto ${G_PROTOS})
    list(APPEND abs_protos ${G_PROTO_DIR}/${proto})
  endforeach()
  # protoc writes every file afresh into a stage of its own; only the files
  # whose content changed are copied into OUT_DIR/PREFIX (which holds nothing
  # else), so a schema edit recompiles only what includes a changed file. Ninja
  # sees the untouched outputs as unchanged (custom commands are restat rules).
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${out_var}.stage)
  add_custom_command(
    OUTPUT ${outputs} ${sources}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${BRISVANE_PROTOC}
            --plugin=protoc-gen-brisvane=$<TARGET_FILE:protoc-gen-brisvane>
            --brisvane_opt=${params} --brisvane_out=${stage} -I ${G_PROTO_DIR}
            ${G_PROTOS}
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage}/${G_PREFIX} -DOUT=${G_OUT_DIR}/${G_PREFIX}
            -P ${BRISVANE_SYNC_GENERATED}
    DEPENDS ${abs_protos} ${extra_depends} protoc-gen-brisvane ${BRISVANE_SYNC_GENERATED}
    COMMENT "Generating message code from ${G_PROTO_DIR}"
    VERBATIM)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

add_library(brisvane_wire STATIC ${CMAKE_CURRENT_LIST_DIR}/src/wire.cpp)
target_include_directories(brisvane_wire PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(brisvane_wire PUBLIC brisvane_common)

# The schema: every protocol/*.proto, picked up when files come and go.
file(GLOB BRISVANE_PROTO_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}
     ${CMAKE_CURRENT_LIST_DIR}/*.proto)
list(SORT BRISVANE_PROTO_FILES)
set(BRISVANE_PROTO_GEN_DIR ${CMAKE_BINARY_DIR}/protocol/gen)

brisvane_generate_protos(brisvane_proto_sources
  PROTO_DIR ${CMAKE_CURRENT_LIST_DIR} OUT_DIR ${BRISVANE_PROTO_GEN_DIR}
  PREFIX protocol/ UMBRELLA protocol/proto.hpp REGISTRY protocol/request_table.pb.cpp
  CMD_IDS ${CMAKE_CURRENT_LIST_DIR}/src/cmd_id_list.inc
  PROTOS ${BRISVANE_PROTO_FILES})
set(brisvane_proto_registry ${BRISVANE_PROTO_GEN_DIR}/protocol/request_table.pb.cpp)

add_library(brisvane_protocol STATIC ${brisvane_proto_sources})
target_include_directories(brisvane_protocol PUBLIC ${PROJECT_SOURCE_DIR} ${BRISVANE_PROTO_GEN_DIR})
target_link_libraries(brisvane_protocol PUBLIC brisvane_wire brisvane_cmdid brisvane_common)

# Test support only: the decoders of every request message by name.
add_library(brisvane_protocol_requests STATIC ${brisvane_proto_registry})
target_link_libraries(brisvane_protocol_requests PUBLIC brisvane_protocol)

# libFuzzer target over the request decoders (not part of CI). Configure a
# separate build with clang and build only this target:
#   CC=clang CXX=clang++ cmake -B build/fuzz -G Ninja -DBRISVANE_FUZZ=ON
#   cmake --build build/fuzz --target fuzz_request_decoders
#   build/fuzz/bin/fuzz_request_decoders -max_total_time=60
option(BRISVANE_FUZZ "Build the libFuzzer target of the request decoders (clang)" OFF)
if(BRISVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRISVANE_FUZZ needs clang (CXX=clang++)")
  endif()
  add_executable(fuzz_request_decoders
    ${PROJECT_SOURCE_DIR}/tests/protocol/fuzz_request_decoders.cpp
    ${PROJECT_SOURCE_DIR}/common/error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/wire.cpp
    ${brisvane_proto_sources} ${brisvane_proto_registry})
  target_include_directories(fuzz_request_decoders PRIVATE ${PROJECT_SOURCE_DIR}
                                                           ${BRISVANE_PROTO_GEN_DIR})
  target_compile_options(fuzz_request_decoders PRIVATE
    -fsanitize=fuzzer,address,undefined
    -include ${PROJECT_SOURCE_DIR}/tests/protocol/fuzz_clang14_expected.hpp)
  target_link_options(fuzz_request_decoders PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
