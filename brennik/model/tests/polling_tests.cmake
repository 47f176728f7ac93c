# Tests of the polling workers and of collection (included from brennik/model/CMakeLists.txt).
# The collection tests run the instrument simulator on pseudo-terminals; every test here runs
# threads, so all carry the label "threads" (run under ThreadSanitizer by CI).

# Test support shared with the program's tests: the fixture, the simulator as a child process
# (testsupport_simulator). Whatever links the kit gets the simulator's path as ZAVREL_SIM_PATH and
# has zavrel-sim built first.
add_library(brennik_polling_testkit INTERFACE)
target_include_directories(brennik_polling_testkit INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(brennik_polling_testkit INTERFACE brennik_model testsupport_simulator GTest::gtest)
target_compile_definitions(brennik_polling_testkit INTERFACE ZAVREL_SIM_PATH="$<TARGET_FILE:zavrel-sim>")
add_dependencies(brennik_polling_testkit zavrel-sim)

add_executable(brennik_thread_tests tests/thread_cycle_test.cpp tests/thread_single_test.cpp)
target_link_libraries(brennik_thread_tests PRIVATE brennik_polling_testkit GTest::gtest_main)
gtest_discover_tests(brennik_thread_tests PROPERTIES LABELS threads)

add_executable(brennik_polling_tests tests/polling_step_test.cpp tests/polling_collect_test.cpp)
target_link_libraries(brennik_polling_tests PRIVATE brennik_polling_testkit GTest::gtest_main)
gtest_discover_tests(brennik_polling_tests PROPERTIES LABELS threads DISCOVERY_TIMEOUT 60)
