# The enquiries of the registers and their CSV exports; included from the top-level file.
add_executable(enquiries_tests ${CMAKE_SOURCE_DIR}/tests/enquiries_csv_test.cpp)
target_link_libraries(enquiries_tests PRIVATE veltrano_enquiries GTest::gtest_main)
gtest_discover_tests(enquiries_tests DISCOVERY_TIMEOUT 60)

add_executable(conditioned_enquiries_tests ${CMAKE_SOURCE_DIR}/tests/conditioned_enquiries_test.cpp)
target_link_libraries(conditioned_enquiries_tests PRIVATE veltrano_enquiries veltrano_testsupport
                      GTest::gtest_main)
gtest_discover_tests(conditioned_enquiries_tests DISCOVERY_TIMEOUT 60)

# The enquiry windows' models.
add_executable(conditioned_enquiry_form_tests
               ${CMAKE_SOURCE_DIR}/tests/conditioned_enquiry_form_test.cpp)
target_link_libraries(conditioned_enquiry_form_tests PRIVATE veltrano_enquiry_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(conditioned_enquiry_form_tests DISCOVERY_TIMEOUT 60)
