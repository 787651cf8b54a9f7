# Every header compiles on its own: one CTest test per header of src/ and tests/, named
# after the header, compiles a unit that includes nothing but it. The shared precompiled
# header is left out, so a header that leans on what the precompiled header (or an
# earlier include of its users) happens to bring in fails here.
#
# A header is compiled with the include folders and definitions of the target that
# builds the sources of its folder (or of the nearest folder above with sources), so a
# toolkit header finds the toolkit and a test header its test's definitions. The compile
# is syntax-only: no code is generated, and the tests run in parallel like the others.

# The targets defined in `dir` and the folders below it.
function(_postwren_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _postwren_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Adds the tests for the headers under the given folders of the source tree.
function(postwren_add_header_checks)
  # Each folder holding compiled sources, mapped to the first target that compiles them;
  # a test binary among them (a target linking GoogleTest) is preferred, for the
  # fixtures that test folders keep beside their tests.
  _postwren_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(test_binaries)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    set(is_test OFF)
    if(links MATCHES "(^|;)GTest::")
      set(is_test ON)
      list(APPEND test_binaries ${target})
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$" OR source MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(GET path PARENT_PATH folder)
      string(MAKE_C_IDENTIFIER "${folder}" key)
      if(NOT DEFINED owner_${key} OR (is_test AND NOT owner_is_test_${key}))
        set(owner_${key} ${target})
        set(owner_is_test_${key} ${is_test})
      endif()
    endforeach()
  endforeach()

  # The compiler's own folders stay out of the -I list, as in the build's compile lines:
  # named with -I they would come before the standard library's and break its
  # #include_next.
  set(implicit)
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" dir "${dir}")
    list(APPEND implicit "${dir}")
  endforeach()
  list(JOIN implicit "|" implicit)
  set(implicit "^(${implicit})$")

  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/*.hpp)
    list(SORT headers)
    foreach(header IN LISTS headers)
      cmake_path(GET header PARENT_PATH folder)
      set(owner "")
      while(owner STREQUAL "" AND folder MATCHES "^${PROJECT_SOURCE_DIR}/")
        string(MAKE_C_IDENTIFIER "${folder}" key)
        if(DEFINED owner_${key})
          set(owner ${owner_${key}})
        endif()
        cmake_path(GET folder PARENT_PATH folder)
      endwhile()
      file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${header})
      if(owner STREQUAL "")
        message(FATAL_ERROR "${name}: no target compiles the sources of its folder or of one above")
      endif()
      # A test helper in a folder of test libraries (the peers) is compiled as the
      # first test binary that links that library.
      if(name MATCHES "^tests/" AND NOT owner IN_LIST test_binaries)
        foreach(test IN LISTS test_binaries)
          get_target_property(links ${test} LINK_LIBRARIES)
          if(owner IN_LIST links)
            set(owner ${test})
            break()
          endif()
        endforeach()
      endif()
      set(includes "$<REMOVE_DUPLICATES:$<FILTER:$<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>,EXCLUDE,${implicit}>>")
      set(definitions "$<TARGET_PROPERTY:${owner},COMPILE_DEFINITIONS>")
      add_test(NAME "header_alone:${name}"
               COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX23_STANDARD_COMPILE_OPTION} -fsyntax-only
                       "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
                       "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
                       -include ${header} -x c++ /dev/null
               COMMAND_EXPAND_LISTS)
      set_tests_properties("header_alone:${name}" PROPERTIES LABELS header_alone)
    endforeach()
  endforeach()
endfunction()
