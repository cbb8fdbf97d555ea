# The demo clock switch is read once per process: check it in processes of its own.
add_test(NAME DemoClockSwitch.Set
         COMMAND zv_unit_tests --gtest_filter=DemoClockSwitch.*)
set_tests_properties(DemoClockSwitch.Set PROPERTIES ENVIRONMENT "FX_DEMO_CLOCK=anything" LABELS unit)
add_test(NAME DemoClockSwitch.Unset
         COMMAND ${CMAKE_COMMAND} -E env --unset=FX_DEMO_CLOCK $<TARGET_FILE:zv_unit_tests>
                 --gtest_filter=DemoClockSwitch.*)
set_tests_properties(DemoClockSwitch.Unset PROPERTIES LABELS unit)
