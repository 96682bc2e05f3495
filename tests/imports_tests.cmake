# Tests of the imports; included from the top-level CMakeLists.txt.
add_executable(imports_tests ${CMAKE_SOURCE_DIR}/tests/imports_sales_test.cpp
                             ${CMAKE_SOURCE_DIR}/tests/imports_plc_test.cpp)
target_link_libraries(imports_tests PRIVATE veltrano_imports veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
target_include_directories(imports_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(imports_tests DISCOVERY_TIMEOUT 60)

# The import window and the conditioning windows after it, in their Qt views.
if(TARGET veltrano_registers_ui)
  add_executable(imports_qt_tests ${CMAKE_SOURCE_DIR}/tests/imports_qt_test.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/imports_plc_qt_test.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(imports_qt_tests PRIVATE veltrano_imports veltrano_registers_ui
                        veltrano_imports_ui
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  target_include_directories(imports_qt_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(imports_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# Several workstations (processes) filing the same machine results at once.
add_executable(plc_concurrency_worker ${CMAKE_SOURCE_DIR}/tests/plc_concurrency_worker.cpp)
target_link_libraries(plc_concurrency_worker PRIVATE veltrano_imports)
add_executable(imports_concurrency_tests ${CMAKE_SOURCE_DIR}/tests/imports_concurrency_test.cpp)
target_link_libraries(imports_concurrency_tests PRIVATE veltrano_imports veltrano_processtest
                      veltrano_shell_testsupport GTest::gtest_main)
target_include_directories(imports_concurrency_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(imports_concurrency_tests
  PRIVATE VELTRANO_PLC_WORKER="$<TARGET_FILE:plc_concurrency_worker>")
add_dependencies(imports_concurrency_tests plc_concurrency_worker)
gtest_discover_tests(imports_concurrency_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The labeller's mailed reports: decoding, filing, the scan with a scripted
# mailbox and the account window.
add_executable(imports_labeller_tests ${CMAKE_SOURCE_DIR}/tests/imports_labeller_test.cpp)
target_link_libraries(imports_labeller_tests PRIVATE veltrano_imports veltrano_shell_testsupport
                      GTest::gtest_main)
target_include_directories(imports_labeller_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(imports_labeller_tests DISCOVERY_TIMEOUT 60)

# The same check against a private IMAP server on loopback (root only; skipped
# otherwise).
add_executable(imports_labeller_imap_tests ${CMAKE_SOURCE_DIR}/tests/imports_labeller_imap_test.cpp)
target_link_libraries(imports_labeller_imap_tests PRIVATE veltrano_imports veltrano_platform
                      veltrano_shell_testsupport GTest::gtest_main)
target_include_directories(imports_labeller_imap_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# One server at a time: two starting together can race for the same free port.
gtest_discover_tests(imports_labeller_imap_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 RESOURCE_LOCK imap_server)

# The machine exchange files: the lists for the machine programs and the machine
# files read into the machine data year files.
add_executable(imports_machine_tests ${CMAKE_SOURCE_DIR}/tests/imports_machine_test.cpp)
target_link_libraries(imports_machine_tests PRIVATE veltrano_imports veltrano_shell_testsupport
                      GTest::gtest_main)
target_include_directories(imports_machine_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(imports_machine_tests DISCOVERY_TIMEOUT 60)
