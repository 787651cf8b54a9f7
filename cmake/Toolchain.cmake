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

# A unity unit of the sanitizer build takes up to 1.7 GiB to compile, a test binary's link
# up to 1.2 GiB. Ninja runs at most one compile or link per 2.5 GiB of the memory this build
# may use (the machine's, or its control group's limit when lower), however many jobs -j
# asks for, so a machine with many cores and little memory does not run out of it.
include(cmake/MemoryLimit.cmake)
postwren_usable_memory_mib(postwren_memory_mib)
math(EXPR postwren_parallel_jobs "${postwren_memory_mib} / 2560")
if(postwren_parallel_jobs LESS 1)
  set(postwren_parallel_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS memory_bound=${postwren_parallel_jobs})
set(CMAKE_JOB_POOL_COMPILE memory_bound)
set(CMAKE_JOB_POOL_LINK memory_bound)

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
