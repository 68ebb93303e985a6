# Included by every test folder with X11 tests; defined once.
include_guard(GLOBAL)

# Tests on a private X server (started by the binary's own main).
add_library(slate_x11_testmain STATIC ${CMAKE_CURRENT_LIST_DIR}/x11-test-main.cpp ${CMAKE_CURRENT_LIST_DIR}/child-process.cpp)
target_include_directories(slate_x11_testmain PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(slate_x11_testmain PUBLIC GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test X11::X11)

# slate_add_x11_test(NAME SOURCES ... LIBS ...)
function(slate_add_x11_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/common/test-tempdir.cpp)
  target_link_libraries(${name} PRIVATE slate_x11_testmain ${T_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

