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
