# zarvo-measure: its scores on hand-worked masks (no GL), the tool end to end
# on sequences of the sample figure with its error table, and the real
# footage held to a bound.
if(TARGET zarvo-measure AND TARGET zv_measure_scores)
  # What the person finder must reach on the footage at its defaults: the
  # mean IoU, and at most this much stray matte and see-through person (in
  # percent; without the matte's clean-up the see-through is 6.7).
  set(ZV_PEOPLE_MIN_IOU 0.80)
  set(ZV_PEOPLE_MAX_STRAY 3)
  set(ZV_PEOPLE_MAX_SEE_THROUGH 5)
  set(ZV_PEOPLE_DIR ${CMAKE_SOURCE_DIR}/../shared/people CACHE PATH
      "Sequences of people with hand-drawn masks (evaluation only, never in the tree)")

  add_executable(zv_measure_scores_tests ${CMAKE_CURRENT_SOURCE_DIR}/measure_tool/scores_test.cpp)
  target_link_libraries(zv_measure_scores_tests PRIVATE zv_measure_scores GTest::gtest
                        GTest::gtest_main)
  gtest_discover_tests(zv_measure_scores_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit)

  add_executable(zv_measure_tool_tests ${CMAKE_CURRENT_SOURCE_DIR}/measure_tool/tool_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/render_tool/tool_process.cpp)
  target_link_libraries(zv_measure_tool_tests PRIVATE zv_measure_scores zv_render_lib zv_sample
                        GTest::gtest GTest::gtest_main)
  target_include_directories(zv_measure_tool_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tools)
  target_compile_definitions(zv_measure_tool_tests PRIVATE
    ZV_MEASURE_TOOL="$<TARGET_FILE:zarvo-measure>"
    ZV_RENDER_TOOL="$<TARGET_FILE:zarvo-render>"
    ZV_ALPHA_PLUGIN="$<TARGET_FILE:ZarvoAlpha>")
  add_dependencies(zv_measure_tool_tests zarvo-measure zarvo-render ZarvoAlpha)
  gtest_discover_tests(zv_measure_tool_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS measure_tool)

  # Not in the sanitizer run: it scores pictures, 441 frames of the network.
  add_test(NAME MeasureTool.People
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/measure_tool/people_test.sh
                   $<TARGET_FILE:zarvo-measure> ${ZV_PEOPLE_DIR} ${ZV_PEOPLE_MIN_IOU}
                   ${ZV_PEOPLE_MAX_STRAY} ${ZV_PEOPLE_MAX_SEE_THROUGH})
  set_tests_properties(MeasureTool.People PROPERTIES
    LABELS "measure_tool;nosan" SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
