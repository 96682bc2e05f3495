# The enquiries of the registers and their CSV exports; included from the top-level file.
add_executable(enquiries_tests ${CMAKE_SOURCE_DIR}/tests/enquiries_csv_test.cpp
                               ${CMAKE_SOURCE_DIR}/tests/enquiries_index_test.cpp)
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

# The wort and raw-material enquiries on small register files.
add_executable(enquiries_wort_tests ${CMAKE_SOURCE_DIR}/tests/enquiries_wort_test.cpp)
target_link_libraries(enquiries_wort_tests PRIVATE veltrano_enquiries veltrano_shell_testsupport
                      GTest::gtest_main)
gtest_discover_tests(enquiries_wort_tests DISCOVERY_TIMEOUT 60)

# Their windows' models.
add_executable(enquiries_wort_forms_tests ${CMAKE_SOURCE_DIR}/tests/enquiries_wort_forms_test.cpp)
target_link_libraries(enquiries_wort_forms_tests PRIVATE veltrano_enquiry_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(enquiries_wort_forms_tests DISCOVERY_TIMEOUT 60)

# Their preview with the real fonts, as a PDF file.
if(TARGET veltrano_report_qt)
  add_executable(enquiries_wort_pdf_tests ${CMAKE_SOURCE_DIR}/tests/enquiries_wort_pdf_test.cpp
                                          ${CMAKE_SOURCE_DIR}/tests/prints_test_main.cpp)
  target_link_libraries(enquiries_wort_pdf_tests PRIVATE veltrano_enquiries veltrano_report_qt
                        veltrano_shell_testsupport GTest::gtest)
  target_include_directories(enquiries_wort_pdf_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(enquiries_wort_pdf_tests PRIVATE
    VELTRANO_PDFTOTEXT="/usr/bin/pdftotext" VELTRANO_PDFFONTS="/usr/bin/pdffonts")
  gtest_discover_tests(enquiries_wort_pdf_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# Every one of them on the demo folder.
add_executable(enquiries_wort_demo_tests ${CMAKE_SOURCE_DIR}/tests/enquiries_wort_demo_test.cpp)
target_link_libraries(enquiries_wort_demo_tests PRIVATE veltrano_enquiries veltrano_admin_lib
                      veltrano_shell_testsupport GTest::gtest_main)
target_include_directories(enquiries_wort_demo_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools)
gtest_discover_tests(enquiries_wort_demo_tests DISCOVERY_TIMEOUT 60)

# The searches of the machine data files and their windows.
add_executable(enquiries_machine_tests ${CMAKE_SOURCE_DIR}/tests/enquiries_machine_test.cpp)
target_link_libraries(enquiries_machine_tests PRIVATE veltrano_enquiry_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(enquiries_machine_tests DISCOVERY_TIMEOUT 60)
