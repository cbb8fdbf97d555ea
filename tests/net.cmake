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
