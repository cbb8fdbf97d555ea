# The frame sameness tests compare the optimised passes with the straightforward
# shaders kept under gl/reference, on the bundled sample figure.
if(TARGET zv_gl_tests)
  target_compile_definitions(zv_gl_tests PRIVATE
    ZV_REFERENCE_SHADERS="${CMAKE_CURRENT_SOURCE_DIR}/gl/reference")
  target_link_libraries(zv_gl_tests PRIVATE zv_sample)
endif()
