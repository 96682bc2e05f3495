# Tests of the tax records E and R; included from the top-level CMakeLists.txt.
add_executable(tax_record_tests ${CMAKE_SOURCE_DIR}/tests/telematics_tax_records_test.cpp)
target_link_libraries(tax_record_tests PRIVATE veltrano_telematics_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(tax_record_tests DISCOVERY_TIMEOUT 60)
