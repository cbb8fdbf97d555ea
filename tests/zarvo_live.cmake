# zarvo-live: its script reader and camera reader in-process, and the window
# end to end on a display server the test program starts itself (Xvfb with
# GLX on llvmpipe), against zarvo-render's pictures.
# Named to come after render_tool.cmake: it runs the stand-in plug-ins built there.
if(TARGET zarvo-live AND TARGET zv_render_tool_tests)
  # Without a window: the script reader, the camera reader's thread and the layout.
  add_executable(zv_live_lib_tests ${CMAKE_CURRENT_SOURCE_DIR}/live_tool/latest_frame_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/live_tool/layout_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/live_tool/script_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/render_tool/tool_process.cpp)
  target_link_libraries(zv_live_lib_tests PRIVATE zv_live_lib zv_sample GTest::gtest
                        GTest::gtest_main)
  target_include_directories(zv_live_lib_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tools)
  target_compile_definitions(zv_live_lib_tests PRIVATE ZV_RENDER_TOOL="$<TARGET_FILE:zarvo-render>")
  gtest_discover_tests(zv_live_lib_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS live_lib)

  # The window itself, on an Xvfb the test program starts.
  add_executable(zv_live_tool_tests ${CMAKE_CURRENT_SOURCE_DIR}/live_tool/live_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/live_tool/x_display.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/render_tool/tool_process.cpp)
  target_link_libraries(zv_live_tool_tests PRIVATE zv_live_lib zv_sample GTest::gtest
                        GTest::gtest_main)
  target_include_directories(zv_live_tool_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                             ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tools)
  target_compile_definitions(zv_live_tool_tests PRIVATE
    ZV_LIVE_TOOL="$<TARGET_FILE:zarvo-live>"
    ZV_RENDER_TOOL="$<TARGET_FILE:zarvo-render>"
    ZV_RENDER_FAKE_PLUGIN="$<TARGET_FILE:zv_render_fake_plugin>"
    ZV_RENDER_FAKE_INVERT="$<TARGET_FILE:zv_render_fake_invert>"
    ZV_RENDER_FAKE_DOUBLE="$<TARGET_FILE:zv_render_fake_double>")
  if(TARGET ZarvoVeldra)
    target_compile_definitions(zv_live_tool_tests PRIVATE ZV_LIVE_VELDRA=1)
  endif()
  add_dependencies(zv_live_tool_tests zarvo-live zarvo-render zv_render_fake_plugin
                   zv_render_fake_invert zv_render_fake_double)
  gtest_discover_tests(zv_live_tool_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS live)
endif()
