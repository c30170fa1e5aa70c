# The fuzz targets: fuzz/<name>_fuzzer.cc each, with its corpus in
# tests/corpus/<name>/.
set(QF_FUZZ_TARGETS config address date msg squish jam)
