# Include layering: the tree itself, and planted wrong includes that must fail.
add_test(NAME layers.tree COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-layers.sh ${CMAKE_SOURCE_DIR})
add_test(NAME layers.planted
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_layers_test.sh
                 ${CMAKE_SOURCE_DIR}/scripts/check-layers.sh)
set_tests_properties(layers.tree layers.planted PROPERTIES LABELS layers)
