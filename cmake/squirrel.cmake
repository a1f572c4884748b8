# Squirrel 3.1 from Debian's source package (unpacked by scripts/fetch-squirrel into
# .deps/squirrel3), compiled into squirrel_static with our allocation hooks.
set(QM_SQUIRREL_DIR ${CMAKE_SOURCE_DIR}/.deps/squirrel3)
if(NOT EXISTS ${QM_SQUIRREL_DIR}/.fetched)
  message(WARNING "Squirrel source not found; run scripts/setup (scripts/fetch-squirrel)")
  return()
endif()

file(GLOB QM_SQUIRREL_SRC CONFIGURE_DEPENDS
  ${QM_SQUIRREL_DIR}/squirrel/*.cpp ${QM_SQUIRREL_DIR}/sqstdlib/*.cpp)
# Our files compiled into the library: the allocation hooks and the one file that
# reads the VM's internal structures.
file(GLOB QM_SQUIRREL_OWN_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/squirrel/sqlib/*.cpp)

add_library(squirrel_static STATIC ${QM_SQUIRREL_SRC} ${QM_SQUIRREL_OWN_SRC})
target_include_directories(squirrel_static
  PUBLIC ${QM_SQUIRREL_DIR}/include
  PRIVATE ${QM_SQUIRREL_DIR}/squirrel ${CMAKE_SOURCE_DIR}/src)
# 64-bit integers come from _LP64; floats stay 32-bit (no SQUSEDOUBLE).
target_compile_definitions(squirrel_static PRIVATE SQ_EXCLUDE_DEFAULT_MEMFUNCTIONS)
target_compile_options(squirrel_static PRIVATE -fexceptions -fno-strict-aliasing)
set_source_files_properties(${QM_SQUIRREL_SRC} PROPERTIES COMPILE_OPTIONS "-w")
# The hooks call the program's general allocator.
target_link_libraries(squirrel_static PUBLIC qm_foundation)
# The library's headers define a type() macro that C++20's <compare> cannot live with.
set_target_properties(squirrel_static PROPERTIES CXX_STANDARD 17)
