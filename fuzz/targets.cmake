# The libFuzzer targets: each <name>_fuzz.cpp defines LLVMFuzzerTestOneInput
# and has a seed corpus in corpus/<name>/. Shared by the clang fuzz build
# and by the corpus replay tests of the normal build.
set(TOK_FUZZ_TARGETS cert name pkcs7 pkcs12 tlv)
set(TOK_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
