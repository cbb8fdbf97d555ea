# The soak in short form: instance cycles and a frame run with the live GL
# object count required flat and given back. RSS is reported, not checked: a
# run this short is mostly the driver's warm-up, and its resize to a square
# output makes the analysis fields (which follow the aspect) almost twice as
# tall. The full run, which checks RSS too, is in bench/soak/NOTES.md.
if(ZV_BUILD_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/soak/soak.cpp)
  add_test(NAME soak.short
           COMMAND zv_soak --plugin $<TARGET_FILE:ZarvoVeldra> --cycles 100 --frames 1000
                   --sample-every 50 --check)
  set_tests_properties(soak.short PROPERTIES LABELS soak TIMEOUT 900)
endif()
