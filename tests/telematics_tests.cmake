# The telematic flow file and its windows; included from the top-level CMakeLists.txt.
add_executable(telematics_flow_tests ${CMAKE_SOURCE_DIR}/tests/telematics_flow_test.cpp)
target_link_libraries(telematics_flow_tests PRIVATE veltrano_telematics veltrano_testsupport
                      GTest::gtest_main)
target_compile_definitions(telematics_flow_tests
  PRIVATE VELTRANO_FLOW_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/golden/flow")
gtest_discover_tests(telematics_flow_tests DISCOVERY_TIMEOUT 60)

add_executable(telematics_form_tests ${CMAKE_SOURCE_DIR}/tests/telematics_form_test.cpp)
target_link_libraries(telematics_form_tests PRIVATE veltrano_telematics_forms veltrano_signing
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(telematics_form_tests DISCOVERY_TIMEOUT 60)

# veltrano-admin flow write|check.
add_executable(admin_flow_tests ${CMAKE_SOURCE_DIR}/tests/admin_flow_test.cpp)
target_link_libraries(admin_flow_tests PRIVATE veltrano_admin_lib veltrano_shell_testsupport
                      veltrano_signing GTest::gtest_main)
gtest_discover_tests(admin_flow_tests DISCOVERY_TIMEOUT 60)

# The flow window's check list in its Qt view, on the offscreen platform.
if(TARGET veltrano_telematics_ui)
  add_executable(telematics_qt_tests ${CMAKE_SOURCE_DIR}/tests/telematics_qt_test.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(telematics_qt_tests PRIVATE veltrano_telematics_ui
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  gtest_discover_tests(telematics_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The real binary reads the stored flows too.
target_compile_definitions(admin_cli_tests
  PRIVATE VELTRANO_FLOW_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/golden/flow")

# Tests of the tax records E and R.
add_executable(tax_record_tests ${CMAKE_SOURCE_DIR}/tests/telematics_tax_records_test.cpp)
target_link_libraries(tax_record_tests PRIVATE veltrano_telematics_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(tax_record_tests DISCOVERY_TIMEOUT 60)

# The tax-record windows in the generic view, on the offscreen platform.
if(TARGET veltrano_shell_ui)
  add_executable(tax_record_qt_tests ${CMAKE_SOURCE_DIR}/tests/telematics_tax_qt_test.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(tax_record_qt_tests PRIVATE veltrano_telematics_forms veltrano_shell_ui
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  gtest_discover_tests(tax_record_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The duty declaration of a span and the annual balance: totals and windows.
add_executable(declaration_tests ${CMAKE_SOURCE_DIR}/tests/telematics_declarations_test.cpp)
target_link_libraries(declaration_tests PRIVATE veltrano_telematics_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(declaration_tests DISCOVERY_TIMEOUT 60)

# The two declarations of the demo folder as real PDFs, read back with poppler.
if(TARGET veltrano_report_qt)
  add_executable(declaration_pdf_tests
                 ${CMAKE_SOURCE_DIR}/tests/telematics_declarations_pdf_test.cpp
                 ${CMAKE_SOURCE_DIR}/tests/prints_test_main.cpp)
  target_link_libraries(declaration_pdf_tests PRIVATE veltrano_admin_lib veltrano_telematics_forms
                        veltrano_report_qt veltrano_shell_testsupport GTest::gtest)
  target_compile_definitions(declaration_pdf_tests PRIVATE VELTRANO_PDFTOTEXT="/usr/bin/pdftotext"
                             VELTRANO_PDFFONTS="/usr/bin/pdffonts")
  gtest_discover_tests(declaration_pdf_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The integrated signer over OpenSSL (a test CA made at test time; a SoftHSM2
# token when softhsm2 and opensc are installed) and the external signer's files.
add_executable(signing_tests ${CMAKE_SOURCE_DIR}/tests/signing_test.cpp)
target_link_libraries(signing_tests PRIVATE veltrano_signing veltrano_testsupport OpenSSL::Crypto
                      GTest::gtest_main)
gtest_discover_tests(signing_tests DISCOVERY_TIMEOUT 60)

# Flow bookkeeping: marking by hand, reactivation and the outcome check.
add_executable(flow_bookkeeping_tests ${CMAKE_SOURCE_DIR}/tests/telematics_flow_bookkeeping_test.cpp)
target_link_libraries(flow_bookkeeping_tests PRIVATE veltrano_telematics_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(flow_bookkeeping_tests DISCOVERY_TIMEOUT 60)

# The bookkeeping windows' own views, on the offscreen platform.
if(TARGET veltrano_telematics_ui)
  add_executable(flow_bookkeeping_qt_tests
                 ${CMAKE_SOURCE_DIR}/tests/telematics_flow_bookkeeping_qt_test.cpp
                 ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(flow_bookkeeping_qt_tests PRIVATE veltrano_telematics_ui
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  gtest_discover_tests(flow_bookkeeping_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The customs web service's client without a network (scripted transport).
add_executable(customs_service_tests ${CMAKE_SOURCE_DIR}/tests/telematics_customs_test.cpp)
target_link_libraries(customs_service_tests PRIVATE veltrano_telematics veltrano_processtest
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(customs_service_tests DISCOVERY_TIMEOUT 60)

# The whole filing against the local customs-service simulator (HTTPS on
# loopback, test CAs made at test time).
add_executable(customs_sim_tests ${CMAKE_SOURCE_DIR}/tests/telematics_customs_sim_test.cpp)
target_link_libraries(customs_sim_tests PRIVATE veltrano_admin_lib veltrano_telematics_forms veltrano_net
                      veltrano_signing veltrano_processtest veltrano_shell_testsupport
                      GTest::gtest_main)
target_compile_definitions(customs_sim_tests PRIVATE
  VELTRANO_CUSTOMS_SIM="${CMAKE_SOURCE_DIR}/tools/customs-sim/veltrano-customs-sim"
  VELTRANO_ADMIN="$<TARGET_FILE:veltrano-admin>")
add_dependencies(customs_sim_tests veltrano-admin)
gtest_discover_tests(customs_sim_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# TFCAMBIAPSW.
add_executable(password_change_tests ${CMAKE_SOURCE_DIR}/tests/telematics_password_test.cpp)
target_link_libraries(password_change_tests PRIVATE veltrano_telematics_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(password_change_tests DISCOVERY_TIMEOUT 60)

# TFTELEMATICO with a scripted service.
add_executable(sending_window_tests ${CMAKE_SOURCE_DIR}/tests/telematics_sending_window_test.cpp)
target_link_libraries(sending_window_tests PRIVATE veltrano_telematics_forms
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(sending_window_tests DISCOVERY_TIMEOUT 60)
