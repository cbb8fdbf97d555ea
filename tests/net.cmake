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

# The layer shader's variants as the runner picks them (the glslang check of
# the core folders sees only its defaults): each through the second front end.
if(ZV_GLSLANG_VALIDATOR)
  set(_zv_layer_variants
      "Conv3x3Stride2Relu6|LAYER=0,KSIZE=3,STRIDE=2,ACT=4"
      "PointwiseResidualThenRelu6|LAYER=0,HAS_B=1,B_UP=1,ACT_AFTER=4,WEIGHT_VEC4S=4096,BIAS_VEC4S=256"
      "Depthwise5x5GatedUpsampled|LAYER=1,KSIZE=5,A_GATE=1,A_UP=1,ACT=1"
      "Transpose2x2Sigmoid|LAYER=2,KSIZE=2,STRIDE=2,ACT=3"
      "Mean|LAYER=3"
      "ElementwiseBroadcastMul|LAYER=4,HAS_B=1,B_BROADCAST=1,B_MUL=1,B_GATE=1,ACT=2"
      "MaxPoolResidualThenRelu6|LAYER=5,KSIZE=2,STRIDE=2,HAS_B=1,ACT_AFTER=4"
      "PadUpsampled|LAYER=6,A_UP=1"
      "ReadFloorRoundingHalves|LAYER=0,KSIZE=3,READ_FLOOR=1,HALF_WRITES_TRUNCATE=1")
  foreach(_variant ${_zv_layer_variants})
    string(REPLACE "|" ";" _parts "${_variant}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _defines)
    string(REPLACE "," ";-D" _defines "-D${_defines}")
    add_test(NAME glslang.net_layer.${_name}
             COMMAND ${ZV_GLSLANG_VALIDATOR} --glsl-version 410 -l ${_defines}
                     ${CMAKE_BINARY_DIR}/generated/glsl/net/layer.frag)
    set_tests_properties(glslang.net_layer.${_name} PROPERTIES LABELS glslang)
  endforeach()
endif()
