# The soak in short form: instance cycles and a frame run with the live GL
# object count required flat and given back, and RSS flat within the cycles
# and within each half of the frame run (one size each here). Under the
# sanitizers RSS is not checked: their allocator keeps freed memory in
# quarantine, so RSS grows by design. The full run is in bench/soak/NOTES.md.
if(ZV_BUILD_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/soak/soak.cpp)
  if(ZV_SANITIZE)
    set(ZV_SOAK_CHECK --check)
  else()
    set(ZV_SOAK_CHECK --check-rss)
  endif()
  add_test(NAME soak.short
           COMMAND zv_soak --plugin $<TARGET_FILE:ZarvoVeldra> --cycles 100 --frames 1000
                   --sample-every 50 ${ZV_SOAK_CHECK})
  # The same with a pooling host's habits: instances taken from a pool and
  # given back at two sizes in turn instead of de-instantiated.
  add_test(NAME soak.pooled
           COMMAND zv_soak --plugin $<TARGET_FILE:ZarvoVeldra> --host-profile pooled --cycles 100
                   --frames 1000 --sample-every 50 ${ZV_SOAK_CHECK})
  set_tests_properties(soak.short soak.pooled PROPERTIES LABELS soak TIMEOUT 900)
  # Zarvo Alpha's own parameters (Veldra's person source has none): the
  # network and the matte's passes every frame, at every setting and its ends.
  if(TARGET ZarvoAlpha)
    add_test(NAME soak.alpha
             COMMAND zv_soak --plugin $<TARGET_FILE:ZarvoAlpha> --cycles 50 --frames 600
                     --sample-every 50 ${ZV_SOAK_CHECK})
    set_tests_properties(soak.alpha PROPERTIES LABELS soak TIMEOUT 900)
  endif()
endif()
