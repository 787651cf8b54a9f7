# postwren_usable_memory_mib(<out>): the memory, in MiB, that processes of this build may
# use: the machine's physical memory, or the limit of the control group the build runs
# in (cgroup v2 or v1) when that is lower.
function(postwren_usable_memory_mib out)
  cmake_host_system_information(RESULT memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
  set(limit_files /sys/fs/cgroup/memory.max)
  if(EXISTS /proc/self/cgroup)
    file(STRINGS /proc/self/cgroup cgroups)
    foreach(line IN LISTS cgroups)
      if(line MATCHES "^0::(.*)$")
        list(APPEND limit_files "/sys/fs/cgroup${CMAKE_MATCH_1}/memory.max")
      elseif(line MATCHES "^[0-9]+:([^:]*,)?memory(,[^:]*)?:(.*)$")
        list(APPEND limit_files
             "/sys/fs/cgroup/memory${CMAKE_MATCH_3}/memory.limit_in_bytes")
      endif()
    endforeach()
  endif()
  foreach(limit_file IN LISTS limit_files)
    if(EXISTS ${limit_file})
      file(READ ${limit_file} limit_bytes)
      string(STRIP "${limit_bytes}" limit_bytes)
      string(LENGTH "${limit_bytes}" digits)
      # "max" (v2) or a figure near 2^63 (v1) means no limit: only figures of up to 15
      # digits (under ~900 TB) are taken as limits.
      if(limit_bytes MATCHES "^[0-9]+$" AND digits LESS 16)
        math(EXPR limit_mib "${limit_bytes} / 1048576")
        if(limit_mib LESS memory_mib)
          set(memory_mib ${limit_mib})
        endif()
      endif()
    endif()
  endforeach()
  set(${out} ${memory_mib} PARENT_SCOPE)
endfunction()
