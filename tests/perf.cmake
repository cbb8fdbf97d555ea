# The pass timer reads FX_PASS_TIMES once, when the library is loaded: its
# "on" behaviour is tested in a process started with the variable set. The
# discovered copy of the same test skips, since its process lacks the variable;
# here a skip would mean the variable did not arrive, so it fails.
if(TARGET zv_gl_tests)
  add_test(NAME perf.pass_timer_on
           COMMAND zv_gl_tests --gtest_filter=PassTimerOn.*)
  set_tests_properties(perf.pass_timer_on PROPERTIES
    ENVIRONMENT "FX_PASS_TIMES=1"
    FAIL_REGULAR_EXPRESSION "SKIPPED|Running 0 tests"
    LABELS gl)
endif()
