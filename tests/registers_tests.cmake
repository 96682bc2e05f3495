# Tests of the registers' form models; included from the top-level CMakeLists.txt.
add_executable(register_form_tests ${CMAKE_SOURCE_DIR}/tests/registers_batch_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_stock_form_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_cancellation_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_continuity_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_picker_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_sanitisation_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_raw_material_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_preventive_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_preventive_search_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_entry_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_saved_text_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_history_test.cpp)
target_link_libraries(register_form_tests PRIVATE veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(register_form_tests DISCOVERY_TIMEOUT 60)

# The administration tool's stock command beside the stock window.
add_executable(admin_stock_tests ${CMAKE_SOURCE_DIR}/tests/admin_stock_test.cpp)
target_link_libraries(admin_stock_tests PRIVATE veltrano_admin_lib veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(admin_stock_tests DISCOVERY_TIMEOUT 60)

# The Qt views of the registers' windows, on the offscreen platform.
if(TARGET veltrano_registers_ui)
  add_executable(register_qt_tests ${CMAKE_SOURCE_DIR}/tests/registers_batch_qt_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_qt_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_wort_qt_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/registers_preventive_qt_test.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(register_qt_tests PRIVATE veltrano_registers_ui veltrano_admin_lib
                        veltrano_prints_forms veltrano_report_qt
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  gtest_discover_tests(register_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

  # The deposit, receipt-note and recalculation windows in the generic view.
  add_executable(guarantee_qt_tests ${CMAKE_SOURCE_DIR}/tests/registers_guarantee_qt_test.cpp
                                    ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(guarantee_qt_tests PRIVATE veltrano_registers_ui
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  gtest_discover_tests(guarantee_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# Lot balances and the excise amount of the conditioned-beer register.
add_executable(conditioned_tests ${CMAKE_SOURCE_DIR}/tests/registers_lot_summaries_test.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/registers_lot_summaries_reference_test.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/registers_excise_test.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/registers_past_years_test.cpp)
target_link_libraries(conditioned_tests PRIVATE veltrano_testsupport GTest::gtest_main)
gtest_discover_tests(conditioned_tests DISCOVERY_TIMEOUT 60)

# The conditioning window's model.
add_executable(conditioning_form_tests ${CMAKE_SOURCE_DIR}/tests/registers_conditioning_form_test.cpp)
target_link_libraries(conditioning_form_tests PRIVATE veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(conditioning_form_tests DISCOVERY_TIMEOUT 60)

# Guarantee deposits, receipt notes and the excise recalculation.
add_executable(guarantee_form_tests ${CMAKE_SOURCE_DIR}/tests/registers_guarantee_test.cpp)
target_link_libraries(guarantee_form_tests PRIVATE veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(guarantee_form_tests DISCOVERY_TIMEOUT 60)

# The preventive communication's letter as a real PDF, read back with poppler.
if(TARGET veltrano_report_qt)
  add_executable(preventive_pdf_tests ${CMAKE_SOURCE_DIR}/tests/registers_preventive_pdf_test.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/prints_test_main.cpp)
  target_link_libraries(preventive_pdf_tests PRIVATE veltrano_register_forms veltrano_report_qt
                        veltrano_shell_testsupport GTest::gtest)
  target_compile_definitions(preventive_pdf_tests PRIVATE VELTRANO_PDFTOTEXT="/usr/bin/pdftotext"
                             VELTRANO_PDFFONTS="/usr/bin/pdffonts")
  gtest_discover_tests(preventive_pdf_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The final waste window's model.
add_executable(waste_form_tests ${CMAKE_SOURCE_DIR}/tests/registers_waste_form_test.cpp)
target_link_libraries(waste_form_tests PRIVATE veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(waste_form_tests DISCOVERY_TIMEOUT 60)

# The transfer-in-the-warehouse window's model.
add_executable(transfer_form_tests ${CMAKE_SOURCE_DIR}/tests/registers_transfer_form_test.cpp)
target_link_libraries(transfer_form_tests PRIVATE veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(transfer_form_tests DISCOVERY_TIMEOUT 60)
