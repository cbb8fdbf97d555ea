# The soak in short form: instance cycles and a frame run with both curves
# (RSS, live GL objects) required flat after warm-up. The full run
# (500 cycles, 10,000 frames) is `build/bench/zv_soak --plugin build/ZarvoVeldra.so`.
if(ZV_BUILD_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/soak/soak.cpp)
  add_test(NAME soak.short
           COMMAND zv_soak --plugin $<TARGET_FILE:ZarvoVeldra> --cycles 100 --frames 1000
                   --sample-every 50 --check)
  set_tests_properties(soak.short PROPERTIES LABELS soak TIMEOUT 900)
endif()
