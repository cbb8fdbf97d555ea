# The plugMain fuzzer: the kept corpus of call sequences replayed every run,
# then about two minutes of fresh sequences from fixed seeds. A failure prints
# the seed and the shortest sequence that shows it; keep that sequence in
# tests/fuzz/corpus/ so it is replayed from then on.
if(TARGET ffhost AND TARGET ZarvoVeldra)
  find_package(CLI11 CONFIG REQUIRED)
  add_executable(zv_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_plugmain.cpp)
  target_link_libraries(zv_fuzz PRIVATE ffhost CLI11::CLI11)
  add_dependencies(zv_fuzz ZarvoVeldra)
  add_test(NAME fuzz.corpus
           COMMAND zv_fuzz --plugin $<TARGET_FILE:ZarvoVeldra>
                   --replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
  add_test(NAME fuzz.seeded
           COMMAND zv_fuzz --plugin $<TARGET_FILE:ZarvoVeldra> --seed 1 --seeds 4 --seconds 120 --length 100)
  # The second plug-in shares the kit's dispatch; its own frame path and
  # parameters get a shorter run of fresh sequences. Its "Keep Picture" view
  # hands the picture on with straight colour, on purpose.
  add_dependencies(zv_fuzz ZarvoAlpha)
  add_test(NAME fuzz.alpha
           COMMAND zv_fuzz --plugin $<TARGET_FILE:ZarvoAlpha> --straight-when View=2 --seed 101 --seeds 2 --seconds 40 --length 100)
  # The same sequences as a pooling host makes them (ffhost::HostProfile::pooled):
  # the kept corpus, then fresh sequences for both plug-ins.
  add_test(NAME fuzz.pooled
           COMMAND zv_fuzz --plugin $<TARGET_FILE:ZarvoVeldra> --host-profile pooled
                   --replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus --seed 201 --seeds 2
                   --seconds 60 --length 100)
  add_test(NAME fuzz.pooled_alpha
           COMMAND zv_fuzz --plugin $<TARGET_FILE:ZarvoAlpha> --host-profile pooled
                   --straight-when View=2 --seed 301 --seeds 1 --seconds 30 --length 100)
  set_tests_properties(fuzz.corpus fuzz.seeded fuzz.alpha fuzz.pooled fuzz.pooled_alpha
                       PROPERTIES LABELS fuzz TIMEOUT 900)
endif()
