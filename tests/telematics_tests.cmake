# Tests of the tax records E and R; included from the top-level CMakeLists.txt.
add_executable(tax_record_tests ${CMAKE_SOURCE_DIR}/tests/telematics_tax_records_test.cpp)
target_link_libraries(tax_record_tests PRIVATE veltrano_telematics_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(tax_record_tests DISCOVERY_TIMEOUT 60)

# The tax-record windows in the generic view, on the offscreen platform.
if(TARGET veltrano_shell_ui)
  add_executable(tax_record_qt_tests ${CMAKE_SOURCE_DIR}/tests/telematics_qt_test.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(tax_record_qt_tests PRIVATE veltrano_telematics_forms veltrano_shell_ui
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  gtest_discover_tests(tax_record_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
