# Checks of the message schema (protocol/*.proto) against an independent
# implementation: python3-protobuf from the system. The python modules are
# generated into the build tree, never into the source tree.

# The Debian package python3-protobuf belongs to the system interpreter, which
# need not be the first python3 on PATH.
find_program(BRISVANE_SCHEMA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(BRISVANE_SCHEMA_PROTOC protoc REQUIRED)

file(GLOB schema_protos CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/protocol/*.proto)
set(BRISVANE_SCHEMA_PYTHON_DIR ${CMAKE_CURRENT_BINARY_DIR}/python)
set(schema_python_modules)
foreach(proto ${schema_protos})
  get_filename_component(stem ${proto} NAME_WE)
  list(APPEND schema_python_modules ${BRISVANE_SCHEMA_PYTHON_DIR}/${stem}_pb2.py)
endforeach()

add_custom_command(
  OUTPUT ${schema_python_modules}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${BRISVANE_SCHEMA_PYTHON_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BRISVANE_SCHEMA_PYTHON_DIR}
  COMMAND ${BRISVANE_SCHEMA_PROTOC} -I${PROJECT_SOURCE_DIR}/protocol
          --python_out=${BRISVANE_SCHEMA_PYTHON_DIR} ${schema_protos}
  DEPENDS ${schema_protos}
  COMMENT "Generating the python reference modules of the message schema"
  VERBATIM)
add_custom_target(brisvane_schema_python ALL DEPENDS ${schema_python_modules})

set(schema_oracle ${BRISVANE_SCHEMA_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/oracle.py
    --modules ${BRISVANE_SCHEMA_PYTHON_DIR})
add_test(NAME schema_rules COMMAND ${schema_oracle} rules)
add_test(NAME schema_examples_python
         COMMAND ${schema_oracle} examples ${CMAKE_CURRENT_SOURCE_DIR}/messages_examples.json)

# Our generated codec on the same examples and against the python reference.
set(schema_registry ${CMAKE_CURRENT_BINARY_DIR}/messages_registry.cpp)
add_custom_command(
  OUTPUT ${schema_registry}
  COMMAND ${schema_oracle} registry ${schema_registry}
  DEPENDS ${schema_python_modules} ${CMAKE_CURRENT_SOURCE_DIR}/oracle.py
  COMMENT "Listing every message of the schema for the round-trip test"
  VERBATIM)
brisvane_add_test(messages_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/messages_examples_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/messages_player_samples.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/messages_world_samples.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/messages_battle_samples.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/messages_oracle_sent_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/messages_oracle_received_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/messages_roundtrip_test.cpp
          ${schema_registry}
  LIBS brisvane_protocol UNITY_BATCH 2)
target_compile_definitions(messages_test PRIVATE
  BRISVANE_SCHEMA_PYTHON3="${BRISVANE_SCHEMA_PYTHON3}"
  BRISVANE_SCHEMA_PYTHON_DIR="${BRISVANE_SCHEMA_PYTHON_DIR}")
add_dependencies(messages_test brisvane_schema_python)

# The servers, the launcher and the benchmarks include only the generated headers
# they use.
add_test(NAME schema_umbrella_unused
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/umbrella_unused.cmake)
