# Builds the Debian package with `cpack -G DEB` from BUILD_DIR into SCRATCH, unpacks it there with
# `dpkg -x` and checks the unpacked tree as an installed one, then what the package declares: every file
# under /usr and owned by root, the libraries' packages found by dpkg-shlibdeps, and every library the
# programs need found on this system.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_tree.cmake)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

execute_process(COMMAND ${CPACK} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}"
                WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
file(GLOB packages "${SCRATCH}/*.deb")
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB gave ${status} and ${count} packages: ${said}")
endif()
get_filename_component(package_name "${packages}" NAME)
execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT package_name STREQUAL "dbf2ext_${VERSION}_${architecture}.deb")
  message(FATAL_ERROR "the package is named ${package_name}")
endif()

set(root "${SCRATCH}/root")
execute_process(COMMAND dpkg -x "${packages}" "${root}" RESULT_VARIABLE status ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg -x failed: ${said}")
endif()
check_installed_tree("${root}/usr")

execute_process(COMMAND dpkg-deb --contents "${packages}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^[-d]rw[-x]r-[-x]r-[-x] root/root +[0-9]+ [-0-9]+ [:0-9]+ \\./(usr/.*)?$")
    message(FATAL_ERROR "a package entry outside /usr, not owned by root or writable by others: ${entry}")
  endif()
endforeach()
foreach(program dbf2ext dbf2ext-cli)
  if(NOT listing MATCHES "\n-rwxr-xr-x root/root [^\n]+ \\./usr/bin/${program}(\n|$)")
    message(FATAL_ERROR "usr/bin/${program} is not an executable of the package:\n${listing}")
  endif()
  execute_process(COMMAND ldd "${root}/usr/bin/${program}" OUTPUT_VARIABLE libraries RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR libraries MATCHES "not found")
    message(FATAL_ERROR "usr/bin/${program} lacks libraries on this system:\n${libraries}")
  endif()
endforeach()

# The window links Qt 6 Widgets and both programs the C++ runtime: dpkg-shlibdeps must have named their
# packages, with versions.
execute_process(COMMAND dpkg-deb --field "${packages}" Package Version Architecture Depends
                OUTPUT_VARIABLE fields RESULT_VARIABLE status)
foreach(field "Package: dbf2ext" "Version: ${VERSION}" "Architecture: ${architecture}")
  string(FIND "${fields}" "${field}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package does not declare ${field}:\n${fields}")
  endif()
endforeach()
string(REGEX MATCH "Depends: [^\n]*" depends "${fields}")
foreach(library libqt6widgets6 libqt6gui6 libqt6core6 libstdc\\+\\+6 libc6)
  if(NOT depends MATCHES "(: |, )${library} \\(>= [^)]+\\)")
    message(FATAL_ERROR "the package does not depend on ${library}: ${depends}")
  endif()
endforeach()
file(SIZE "${packages}" size)
message(STATUS "${package_name}, ${size} bytes; ${depends}")
file(REMOVE_RECURSE "${SCRATCH}")
