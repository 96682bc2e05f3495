# The enquiries of the registers and their CSV exports; included from the top-level file.
add_executable(enquiries_tests ${CMAKE_SOURCE_DIR}/tests/enquiries_csv_test.cpp)
target_link_libraries(enquiries_tests PRIVATE veltrano_enquiries GTest::gtest_main)
gtest_discover_tests(enquiries_tests DISCOVERY_TIMEOUT 60)
