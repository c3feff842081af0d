# The libFuzzer targets: each <name>_fuzz.cpp defines LLVMFuzzerTestOneInput
# and has a seed corpus in corpus/<name>/. Shared by the clang fuzz build
# and by the corpus replay tests of the normal build.
set(TOK_FUZZ_TARGETS cert name pkcs7 pkcs12 tlv trade)
# Targets beyond the utility parsers: the sources the fuzz build compiles
# with them, and the libraries the corpus replay links.
set(TOK_FUZZ_SOURCES_trade ${CMAKE_CURRENT_LIST_DIR}/../skf/objects/CDeviceObj_trade.cpp)
set(TOK_FUZZ_LIBS_trade tok_skf_objects)
set(TOK_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
