# brisvane_protocol: wire runtime, protoc plugin and generated messages.
add_library(brisvane_protocol INTERFACE)
target_link_libraries(brisvane_protocol INTERFACE brisvane_common)
