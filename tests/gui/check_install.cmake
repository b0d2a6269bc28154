# Runs `cmake --install` from BUILD_DIR into PREFIX and checks what it put there.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_tree.cmake)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
check_installed_tree("${PREFIX}")
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed: ${installed}")
