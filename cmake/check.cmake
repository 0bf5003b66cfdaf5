# zipglass-check: the sysop's look at a node's set-up before the first
# caller, with the door's own readers. It reads the stand-ins' own table of
# the extractors each one tries, and takes their DOS names from the tools.
get_directory_property(ZG_CHECK_STANDINS DIRECTORY ${CMAKE_SOURCE_DIR}/tools
                       DEFINITION ZG_TOOL_NAMES)
string(REPLACE ";" "," ZG_CHECK_STANDINS "${ZG_CHECK_STANDINS}")
add_executable(zipglass-check ${CMAKE_SOURCE_DIR}/src/check/main.cpp
                              ${CMAKE_SOURCE_DIR}/src/check/checks.cpp
                              ${CMAKE_SOURCE_DIR}/tools/standins.cpp)
target_include_directories(zipglass-check PRIVATE ${CMAKE_SOURCE_DIR}/tools
                                                  ${CMAKE_SOURCE_DIR}/tools/common)
target_compile_definitions(zipglass-check PRIVATE ZG_STANDINS="${ZG_CHECK_STANDINS}")
target_link_libraries(zipglass-check PRIVATE zg_all)
set_target_properties(zipglass-check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS zipglass-check RUNTIME DESTINATION libexec/zipglass)
