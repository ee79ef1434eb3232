brisvane_add_test(cmd_id_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cmd_id_test.cpp LIBS brisvane_cmdid)
