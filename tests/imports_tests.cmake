# Tests of the imports; included from the top-level CMakeLists.txt.
add_executable(imports_tests ${CMAKE_SOURCE_DIR}/tests/imports_sales_test.cpp)
target_link_libraries(imports_tests PRIVATE veltrano_imports veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
target_include_directories(imports_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(imports_tests DISCOVERY_TIMEOUT 60)
