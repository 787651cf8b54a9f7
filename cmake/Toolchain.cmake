# Compiler launcher, warnings and sanitizer flags shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers and ccache work together only with these sloppiness settings.
  set(ccache_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache_launcher})
endif()

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)

# The unoptimised (test) build is set up for a cheap build; optimised builds are built
# file by file with the system linker, so what the benchmarks measure is what users run.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(POSTWREN_OPTIMISED_BUILD ON)
else()
  set(POSTWREN_OPTIMISED_BUILD OFF)
endif()

# LLVM's linker (scripts/install-deps installs it) links the sanitizer-instrumented test
# binaries in a fraction of the CPU time of the default one.
if(NOT POSTWREN_OPTIMISED_BUILD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld POSTWREN_LINKER_LLD)
  if(POSTWREN_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(POSTWREN_SANITIZE)
  # -O0 keeps the sanitizer build affordable on a 2-core machine; -g1 keeps objects small
  # while stack traces still name files and lines.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -O0 -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
