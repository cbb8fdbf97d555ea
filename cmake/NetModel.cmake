# What the network stage (zv_net, defined before this is included) needs from
# the build: the FlatBuffers schema of the model format compiled by flatc into
# a header, and the bundled model file embedded as bytes, both generated into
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

set(ZV_PERSON_MODEL ${CMAKE_SOURCE_DIR}/third_party/selfie_segmentation/selfie_segmentation_landscape.tflite)
set(ZV_PERSON_MODEL_SHA256 4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894)
file(SHA256 ${ZV_PERSON_MODEL} _sha)
if(NOT _sha STREQUAL ZV_PERSON_MODEL_SHA256)
  message(FATAL_ERROR "${ZV_PERSON_MODEL} has SHA-256 ${_sha}, expected "
                      "${ZV_PERSON_MODEL_SHA256}: restore it with "
                      "third_party/selfie_segmentation/fetch.sh")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZV_PERSON_MODEL})

set(_gen ${CMAKE_BINARY_DIR}/generated/net)
set(ZV_MODEL_SCHEMA_HEADER ${_gen}/model_schema_generated.h)
add_custom_command(
  OUTPUT ${ZV_MODEL_SCHEMA_HEADER}
  COMMAND ${ZV_FLATC} --cpp --gen-object-api -o ${_gen} ${CMAKE_SOURCE_DIR}/net/model_schema.fbs
  DEPENDS ${CMAKE_SOURCE_DIR}/net/model_schema.fbs
  COMMENT "Compiling the model file schema"
  VERBATIM)
add_custom_command(
  OUTPUT ${_gen}/person_model.cpp
  COMMAND ${CMAKE_COMMAND} -DMODEL=${ZV_PERSON_MODEL} -DEXPECTED_SHA256=${ZV_PERSON_MODEL_SHA256}
          -DSOURCE_ROOT=${CMAKE_SOURCE_DIR} -DOUT_CPP=${_gen}/person_model.cpp
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_model_run.cmake
  DEPENDS ${ZV_PERSON_MODEL} ${CMAKE_SOURCE_DIR}/cmake/embed_model_run.cmake
  COMMENT "Embedding the person-segmentation model"
  VERBATIM)
# Targets of other folders that include the schema header (the tests) wait for it.
add_custom_target(zv_model_schema DEPENDS ${ZV_MODEL_SCHEMA_HEADER})

target_sources(zv_net PRIVATE ${ZV_MODEL_SCHEMA_HEADER} ${_gen}/person_model.cpp)
target_include_directories(zv_net PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_include_directories(zv_net SYSTEM PUBLIC ${ZV_FLATBUFFERS_INCLUDE})
add_dependencies(zv_net zv_model_schema)
