# What the network stage (zv_net, defined before this is included) needs from
# the build: the FlatBuffers schema of the model format compiled by flatc into
# a header, and the bundled model files embedded as bytes, both generated into
# the build tree. Reading FlatBuffers needs only headers, so a cross build runs
# the host's flatc and gets a copy of the host's FlatBuffers headers.
find_program(ZV_FLATC flatc)
if(NOT ZV_FLATC)
  message(FATAL_ERROR "flatc not found: install the Debian package flatbuffers-compiler "
                      "(scripts/setup.sh does)")
endif()
find_path(ZV_FLATBUFFERS_INCLUDE flatbuffers/flatbuffers.h NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZV_FLATBUFFERS_INCLUDE)
  message(FATAL_ERROR "flatbuffers/flatbuffers.h not found: install the Debian package "
                      "libflatbuffers-dev (scripts/setup.sh does)")
endif()
if(CMAKE_CROSSCOMPILING)
  # The host's include folder would bring its C library headers along.
  file(COPY ${ZV_FLATBUFFERS_INCLUDE}/flatbuffers DESTINATION ${CMAKE_BINARY_DIR}/flatbuffers-include)
  set(ZV_FLATBUFFERS_INCLUDE ${CMAKE_BINARY_DIR}/flatbuffers-include)
endif()

set(_gen ${CMAKE_BINARY_DIR}/generated/net)
set(ZV_MODEL_SCHEMA_HEADER ${_gen}/model_schema_generated.h)
add_custom_command(
  OUTPUT ${ZV_MODEL_SCHEMA_HEADER}
  COMMAND ${ZV_FLATC} --cpp --gen-object-api -o ${_gen} ${CMAKE_SOURCE_DIR}/net/model_schema.fbs
  DEPENDS ${CMAKE_SOURCE_DIR}/net/model_schema.fbs
  COMMENT "Compiling the model file schema"
  VERBATIM)
# The bundled models: each checked against its pinned SHA-256 when configuring
# and again when embedding, and embedded unchanged as bytes.
function(zv_embed_model function file sha256 fetch)
  set(model ${CMAKE_SOURCE_DIR}/third_party/${file})
  file(SHA256 ${model} _sha)
  if(NOT _sha STREQUAL sha256)
    message(FATAL_ERROR "${model} has SHA-256 ${_sha}, expected ${sha256}: restore it with "
                        "third_party/${fetch}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${model})
  set(out ${_gen}/${function}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMODEL=${model} -DEXPECTED_SHA256=${sha256} -DFUNCTION=${function}
            -DSOURCE_ROOT=${CMAKE_SOURCE_DIR} -DOUT_CPP=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_model_run.cmake
    DEPENDS ${model} ${CMAKE_SOURCE_DIR}/cmake/embed_model_run.cmake
    COMMENT "Embedding the model ${file}"
    VERBATIM)
  target_sources(zv_net PRIVATE ${out})
endfunction()
zv_embed_model(personModel selfie_segmentation/selfie_segmentation_landscape.tflite
               4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894
               selfie_segmentation/fetch.sh)
zv_embed_model(squarePersonModel selfie_segmentation/selfie_segmentation.tflite
               8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27
               selfie_segmentation/fetch.sh)
zv_embed_model(poseModel pose_landmark/pose_landmark_full.tflite
               e9a5c5cb17f736fafd4c2ec1da3b3d331d6edbe8a0d32395855aeb2cdfd64b9f
               pose_landmark/fetch.sh)

# Targets of other folders that include the schema header (the tests) wait for it.
add_custom_target(zv_model_schema DEPENDS ${ZV_MODEL_SCHEMA_HEADER})

target_sources(zv_net PRIVATE ${ZV_MODEL_SCHEMA_HEADER})
target_include_directories(zv_net PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_include_directories(zv_net SYSTEM PUBLIC ${ZV_FLATBUFFERS_INCLUDE})
add_dependencies(zv_net zv_model_schema)
