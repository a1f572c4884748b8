# The fuzzing build: every library is instrumented for libFuzzer and built with
# AddressSanitizer and UndefinedBehaviorSanitizer; fuzz/ links the targets.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QM_FUZZ needs clang (configure with CC=clang-14 CXX=clang++-14)")
endif()
set(QM_FUZZ_SANITIZERS address,undefined)
# Undefined behaviour stops the run like a crash, so the fuzzer keeps the input.
add_compile_options(-fsanitize=fuzzer-no-link,${QM_FUZZ_SANITIZERS} -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -Wno-mismatched-tags)
add_link_options(-fsanitize=${QM_FUZZ_SANITIZERS})
