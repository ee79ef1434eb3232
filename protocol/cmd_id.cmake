# brisvane_cmdid: the command-id enumeration, its names and its text form.
add_library(brisvane_cmdid STATIC ${CMAKE_CURRENT_LIST_DIR}/src/cmd_id.cpp)
target_link_libraries(brisvane_cmdid PUBLIC brisvane_common)
