# Certified mail; included from the top-level CMakeLists.txt.
add_executable(mail_tests ${CMAKE_SOURCE_DIR}/tests/mail_rtf_test.cpp
                          ${CMAKE_SOURCE_DIR}/tests/mail_forms_test.cpp)
target_link_libraries(mail_tests PRIVATE veltrano_mail
                      veltrano_shell_testsupport GTest::gtest_main)
gtest_discover_tests(mail_tests DISCOVERY_TIMEOUT 60)

# The SMTP transport against real servers on loopback (root only; skipped otherwise).
add_executable(mail_smtp_tests ${CMAKE_SOURCE_DIR}/tests/mail_smtp_test.cpp)
target_link_libraries(mail_smtp_tests PRIVATE veltrano_mail_transport
                      veltrano_shell_testsupport GTest::gtest_main)
target_compile_definitions(mail_smtp_tests
  PRIVATE VELTRANO_PEC_SERVER_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/pec_smtp_server.py")
gtest_discover_tests(mail_smtp_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS smtp)

# The sending window in the generic view, on the offscreen platform.
if(TARGET veltrano_shell_ui)
  add_executable(mail_qt_tests ${CMAKE_SOURCE_DIR}/tests/mail_qt_test.cpp
                               ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(mail_qt_tests PRIVATE veltrano_mail veltrano_shell_ui
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  gtest_discover_tests(mail_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
