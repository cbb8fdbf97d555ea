# The network stage's unit tests edit model files through the generated schema
# header, and run the bundled model on the sample figure.
if(TARGET zv_unit_tests)
  add_dependencies(zv_unit_tests zv_model_schema)
  if(TARGET zv_sample)
    target_link_libraries(zv_unit_tests PRIVATE zv_sample)
  else()  # built without the tools
    target_sources(zv_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/render/sample_figure.cpp)
    target_include_directories(zv_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools)
  endif()
endif()

# The GL tests that run the crop models on real footage read it where it lies
# (evaluation only: never copied into the tree); they skip when it is absent.
if(TARGET zv_gl_tests)
  set(ZV_PEOPLE_DIR ${CMAKE_SOURCE_DIR}/../shared/people CACHE PATH
      "Folder of real video sequences with hand-drawn person masks")
  target_compile_definitions(zv_gl_tests PRIVATE ZV_PEOPLE_DIR="${ZV_PEOPLE_DIR}")
endif()
