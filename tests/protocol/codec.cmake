# Codec tests: the wire runtime, the generator on a small schema of its own,
# and the robustness of every request decoder of the real schema.

brisvane_generate_protos(codegen_test_sources
  PROTO_DIR ${CMAKE_CURRENT_SOURCE_DIR} OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/gen
  PREFIX tests/protocol/ NAMESPACE brisvane::proto::codegen_test
  UMBRELLA tests/protocol/codegen_test_proto.hpp
  PROTOS codegen_test.proto)
add_library(brisvane_codegen_test_proto STATIC ${codegen_test_sources})
target_include_directories(brisvane_codegen_test_proto PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/gen)
target_link_libraries(brisvane_codegen_test_proto PUBLIC brisvane_wire)

brisvane_add_test(wire_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wire_test.cpp
  LIBS brisvane_wire)
brisvane_add_test(codegen_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codegen_test.cpp
  LIBS brisvane_codegen_test_proto)
brisvane_add_test(wire_mutation_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wire_mutation_test.cpp
  LIBS brisvane_protocol_requests)
