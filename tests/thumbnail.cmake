# The thumbnail in the tree must be what scripts/update-thumbnail.sh would make
# of the effect now; its failure names the command that regenerates it. Not in
# the sanitizer run: it checks pictures, not memory, and renders 30 frames.
if(TARGET zarvo-render AND TARGET zarvo-thumbnail)
  add_test(NAME thumbnail.fresh
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/update-thumbnail.sh --check)
  set_tests_properties(thumbnail.fresh PROPERTIES
    ENVIRONMENT "ZV_BUILD_DIR=${CMAKE_BINARY_DIR}"
    LABELS "render_tool;nosan")
endif()
