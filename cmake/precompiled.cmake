# The test programs and the benchmarks parse GoogleTest (or Google Benchmark)
# and the same standard headers again in every one of their sources: about
# two seconds of each source's compile, whatever the rest costs. Each program
# compiles them once, as its precompiled header, which every source of the
# program then loads (GSB_PRECOMPILE_HEADERS=OFF parses them again, as
# before, to see that a source includes what it uses).
#
#   gsb_precompile_programs(<folder> <library> <header>...)
#
# gives every executable under <folder> (its subfolders included) that links
# <library> and has three sources or more the headers as its precompiled
# header; the others (a benchmark of one or two sources, a peer program, a
# driver library of the tests) are left as they are: compiling the header
# costs about what it saves two sources.
option(GSB_PRECOMPILE_HEADERS "Precompile the headers every test and benchmark source parses" ON)

# The standard headers most test and benchmark sources include.
set(GSB_PRECOMPILED_STANDARD_HEADERS
    <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <random> <set> <sstream> <string> <string_view> <utility>
    <vector>)

# ccache caches a source that loads a precompiled header only when told that
# the header's own macros and __DATE__ and __TIME__ may be ignored; without
# it every such source would be compiled again on every build.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(GSB_PRECOMPILED_LAUNCHER ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

function(gsb_precompile_programs folder library)
  if(NOT GSB_PRECOMPILE_HEADERS)
    return()
  endif()
  set(folders ${folder})
  while(folders)
    list(POP_FRONT folders dir)
    get_property(subfolders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.cpp$")
      list(LENGTH sources count)
      if(NOT type STREQUAL "EXECUTABLE" OR NOT library IN_LIST links OR count LESS 3)
        continue()
      endif()
      target_precompile_headers(${target} PRIVATE ${ARGN})
      # g++ before 13 keeps no "#pragma GCC diagnostic" in a precompiled
      # header, so the three warnings that libstdc++ turns off around its
      # string copies (false reports on inlined std::string code) would be
      # reported in the sources that load it; they stay on for the libraries.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                                 -Wno-stringop-overread)
      endif()
      if(GSB_PRECOMPILED_LAUNCHER)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
                                                   "${GSB_PRECOMPILED_LAUNCHER}")
      endif()
    endforeach()
  endwhile()
endfunction()
