# The kept fuzz corpus, replayed by the normal build: each target linked with
# a plain main that runs it over every file of tests/corpus/<name>/, one
# CTest test per target.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

add_library(qf_fuzz_replay_support STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cc)
target_include_directories(qf_fuzz_replay_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qf_fuzz_replay_support PUBLIC quillfer_core)

foreach(name ${QF_FUZZ_TARGETS})
  add_executable(${name}_replay ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzzer.cc
                                ${CMAKE_CURRENT_LIST_DIR}/replay_main.cc)
  target_link_libraries(${name}_replay PRIVATE qf_fuzz_replay_support)
  add_test(NAME corpus_${name} COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/tests/corpus/${name})
  set_tests_properties(corpus_${name} PROPERTIES TIMEOUT 600)
endforeach()

# Writes the seeds of tests/corpus/ anew: qf_fuzz_seeds tests/corpus
add_executable(qf_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/seed_writer.cc)
target_link_libraries(qf_fuzz_seeds PRIVATE qf_fuzz_replay_support)
