# The render tool: its parsers, files, sheets and sample generator in-process,
# and the tool itself end to end (still, sequence, video round trip through
# ffmpeg, contact sheet) with its error table. Small sizes: llvmpipe is slow.
if(TARGET zarvo-render AND TARGET zv_render_lib)
  add_library(zv_render_fake_plugin MODULE ${CMAKE_CURRENT_SOURCE_DIR}/render_tool/fake_plugin.cpp)
  set_target_properties(zv_render_fake_plugin PROPERTIES PREFIX "")
  target_include_directories(zv_render_fake_plugin PRIVATE ${CMAKE_SOURCE_DIR}/tools)
  # The same stand-in drawing a known colour operation instead, for chains.
  function(zv_render_fake_operation name number)
    add_library(zv_render_fake_${name} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/render_tool/fake_plugin.cpp)
    set_target_properties(zv_render_fake_${name} PROPERTIES PREFIX "")
    target_include_directories(zv_render_fake_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools)
    target_compile_definitions(zv_render_fake_${name} PRIVATE ZV_FAKE_OPERATION=${number})
    target_link_libraries(zv_render_fake_${name} PRIVATE GLEW::GLEW OpenGL::GL)
  endfunction()
  zv_render_fake_operation(invert 1)
  zv_render_fake_operation(double 2)

  file(GLOB ZV_RENDER_TOOL_TESTS CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/render_tool/*_test.cpp)
  add_executable(zv_render_tool_tests ${ZV_RENDER_TOOL_TESTS}
                 ${CMAKE_CURRENT_SOURCE_DIR}/render_tool/tool_process.cpp)
  target_link_libraries(zv_render_tool_tests PRIVATE zv_render_lib zv_sample
                        GTest::gtest GTest::gtest_main)
  target_include_directories(zv_render_tool_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
  target_compile_definitions(zv_render_tool_tests PRIVATE
    ZV_RENDER_TOOL="$<TARGET_FILE:zarvo-render>"
    ZV_RENDER_FAKE_PLUGIN="$<TARGET_FILE:zv_render_fake_plugin>"
    ZV_RENDER_FAKE_INVERT="$<TARGET_FILE:zv_render_fake_invert>"
    ZV_RENDER_FAKE_DOUBLE="$<TARGET_FILE:zv_render_fake_double>"
    ZV_VERSION="${PROJECT_VERSION}" ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(TARGET ZarvoVeldra)
    # The real plug-in by name, for chains that hold it somewhere else than first.
    target_compile_definitions(zv_render_tool_tests PRIVATE
      ZV_RENDER_VELDRA="$<TARGET_FILE:ZarvoVeldra>")
  endif()
  if(TARGET ZarvoAlpha)
    target_compile_definitions(zv_render_tool_tests PRIVATE
      ZV_RENDER_ALPHA="$<TARGET_FILE:ZarvoAlpha>")
    add_dependencies(zv_render_tool_tests ZarvoAlpha)
  endif()
  add_dependencies(zv_render_tool_tests zarvo-render zv_render_fake_plugin
                   zv_render_fake_invert zv_render_fake_double)
  gtest_discover_tests(zv_render_tool_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS render_tool)
endif()
