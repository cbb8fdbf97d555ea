# Both plug-ins under the habits of a host that pools its instances
# (ffhost::HostProfile::pooled), in a process of their own so the library
# meets that host before anything initialised it; and that host's quit:
# exit(0) with instances alive and no GL context current, which must end
# cleanly with no GL call after the context went.
if(TARGET ffhost AND TARGET ZarvoVeldra AND TARGET ZarvoAlpha AND TARGET zv_sample)
  add_executable(zv_pooled_host_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/pooled/pooled_host_test.cpp)
  target_link_libraries(zv_pooled_host_tests PRIVATE ffhost zv_sample GTest::gtest GTest::gtest_main)
  target_include_directories(zv_pooled_host_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(zv_pooled_host_tests PRIVATE
    ZV_PLUGIN_PATH="$<TARGET_FILE:ZarvoVeldra>" ZV_ALPHA_PLUGIN_PATH="$<TARGET_FILE:ZarvoAlpha>")
  add_dependencies(zv_pooled_host_tests ZarvoVeldra ZarvoAlpha)
  gtest_discover_tests(zv_pooled_host_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS e2e)

  # Its own GL entry points stand in front of the driver's: the executable
  # exports them. The instances it leaves alive are leaks by design, so the
  # sanitizer run skips it.
  add_executable(zv_pooled_exit_probe ${CMAKE_CURRENT_SOURCE_DIR}/e2e/pooled/exit_probe.cpp)
  target_link_libraries(zv_pooled_exit_probe PRIVATE ffhost ${CMAKE_DL_LIBS})
  set_target_properties(zv_pooled_exit_probe PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(zv_pooled_exit_probe ZarvoVeldra ZarvoAlpha)
  add_test(NAME pooled_exit.veldra COMMAND zv_pooled_exit_probe $<TARGET_FILE:ZarvoVeldra>)
  add_test(NAME pooled_exit.alpha COMMAND zv_pooled_exit_probe $<TARGET_FILE:ZarvoAlpha>)
  set_tests_properties(pooled_exit.veldra pooled_exit.alpha PROPERTIES LABELS "e2e;nosan"
                       TIMEOUT 300)
endif()
