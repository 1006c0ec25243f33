# GoogleTest binaries whose every case runs in a hermetic sandbox of the end-to-end harness of
# its own: a private D-Bus session with gnome-keyring, the stand-in service on the service host,
# a trusted test CA, as the harness OPTIONS ask. Included by the sign-in test folders.
set(gtest_sandbox ${PROJECT_SOURCE_DIR}/tests/e2e/sandbox)

# sandboxed_gtest(NAME PREFIX OPTIONS SOURCE...): the binary NAME, its cases named PREFIX<case>.
function(sandboxed_gtest name prefix options)
  find_program(ZELVO_SANDBOX_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT ZELVO_SANDBOX_PYTHON)
    find_program(ZELVO_SANDBOX_PYTHON NAMES python3 REQUIRED)
  endif()
  set(environment
    ZELVO_SERVICE_HOST=${ZELVO_SERVICE_HOST}
    ZELVO_SECOND_HOST=${ZELVO_SECOND_HOST}
    ZELVO_MAKER_DOMAIN=${ZELVO_MAKER_DOMAIN}
    ZELVO_E2E_CACHE=${CMAKE_CURRENT_BINARY_DIR}/sandbox-cache
    PYTHONDONTWRITEBYTECODE=1)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE signin_test_support GTest::gtest_main)
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${ZELVO_SANDBOX_PYTHON};${gtest_sandbox};${options};--")
  gtest_discover_tests(${name} TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 120)
endfunction()
