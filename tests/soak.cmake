# The soak in short form: instance cycles and a frame run with the live GL
# object count required flat and given back. RSS is reported, not checked: over
# 1,000 frames it rose about 32 MiB across the first resize, and whether that
# is the driver's warm-up is not settled yet. The full run
# (500 cycles, 10,000 frames) is `build/bench/zv_soak --plugin build/ZarvoVeldra.so --check-rss`.
if(ZV_BUILD_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/soak/soak.cpp)
  add_test(NAME soak.short
           COMMAND zv_soak --plugin $<TARGET_FILE:ZarvoVeldra> --cycles 100 --frames 1000
                   --sample-every 50 --check)
  set_tests_properties(soak.short PROPERTIES LABELS soak TIMEOUT 900)
endif()
