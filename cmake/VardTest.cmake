find_package(GTest REQUIRED)
include(GoogleTest)

# vard_add_test(<name> SOURCES <files...> LIBS <targets...> [PROPERTIES <test properties...>])
# One GoogleTest executable registered with CTest. Tests run from the
# build tree's tests folder; VARD_SOURCE_DIR and VARD_BINARY_DIR locate
# fixtures and the built programs.
function(vard_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} source_root GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VARD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VARD_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_PROPERTIES)
    set(properties PROPERTIES ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       DISCOVERY_TIMEOUT 60 ${properties})
endfunction()
