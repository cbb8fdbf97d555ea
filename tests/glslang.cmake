# Every shader of the product must also pass a second GLSL front end as GLSL
# 410 core: drivers other than Mesa accept and reject different things.
find_program(ZV_GLSLANG_VALIDATOR glslangValidator)
if(NOT ZV_GLSLANG_VALIDATOR)
  message(WARNING "glslangValidator not found: the second-compiler shader checks are not registered")
else()
  # The core folders' .frag/.vert files as embedded (their includes in place),
  # found when the test runs.
  string(REPLACE ";" "," _zv_glslang_dirs "${ZV_CORE_DIRS}")
  add_test(NAME glslang.core_shaders
           COMMAND ${CMAKE_COMMAND} -DVALIDATOR=${ZV_GLSLANG_VALIDATOR}
                   -DSOURCE_ROOT=${CMAKE_BINARY_DIR}/generated/glsl "-DCORE_DIRS=${_zv_glslang_dirs}"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/glslang/validate.cmake)
  set_tests_properties(glslang.core_shaders PROPERTIES LABELS glslang)
  # The assembled main program (library pieces included), linked with its vertex shader.
  if(TARGET zv_shader_dump)
    add_test(NAME glslang.main_program
             COMMAND ${CMAKE_COMMAND} -DVALIDATOR=${ZV_GLSLANG_VALIDATOR}
                     -DDUMP_TOOL=$<TARGET_FILE:zv_shader_dump>
                     -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/glslang_main
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/glslang/validate.cmake)
    set_tests_properties(glslang.main_program PROPERTIES LABELS glslang)
  endif()
endif()

# ctest does not build: let the usual test build bring the dump tool up to date.
if(TARGET zv_shader_dump AND TARGET zv_unit_tests)
  add_dependencies(zv_unit_tests zv_shader_dump)
endif()
