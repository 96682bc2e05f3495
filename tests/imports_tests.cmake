# Tests of the imports; included from the top-level CMakeLists.txt.
add_executable(imports_tests ${CMAKE_SOURCE_DIR}/tests/imports_sales_test.cpp)
target_link_libraries(imports_tests PRIVATE veltrano_imports veltrano_register_forms
                      veltrano_shell_testsupport GTest::gtest_main)
target_include_directories(imports_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(imports_tests DISCOVERY_TIMEOUT 60)

# The import window and the conditioning windows after it, in their Qt views.
if(TARGET veltrano_registers_ui)
  add_executable(imports_qt_tests ${CMAKE_SOURCE_DIR}/tests/imports_qt_test.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/qt_main.cpp)
  target_link_libraries(imports_qt_tests PRIVATE veltrano_imports veltrano_registers_ui
                        veltrano_shell_testsupport Qt6::Test GTest::gtest)
  target_include_directories(imports_qt_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(imports_qt_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The machine exchange files: the lists for the machine programs and the machine
# files read into the machine data year files.
add_executable(imports_machine_tests ${CMAKE_SOURCE_DIR}/tests/imports_machine_test.cpp)
target_link_libraries(imports_machine_tests PRIVATE veltrano_imports veltrano_shell_testsupport
                      GTest::gtest_main)
target_include_directories(imports_machine_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(imports_machine_tests DISCOVERY_TIMEOUT 60)
