# The one way a target lists its sources: the files of its folder that match
# the patterns, and those of the folder's family subfolders (boundary/search/,
# tests/boundary/search/, ...), found again at every build so that a file
# added, moved into a family or removed needs no edit here. A subfolder with
# a CMakeLists.txt of its own is another target's (boundary/gpc/) and is left
# out, with everything under it. A program made of one source file names it.
#
#   gsb_sources(<variable> <pattern>... [EXCLUDE <path>...])
#
# Patterns are globs of file names (*.cpp, *_test.cpp, lio*.cpp). EXCLUDE
# names files that another target builds, each by its path relative to the
# folder (index4_bench.cpp, search/radial_bench.cpp): one file, never a
# namesake in another family. The list is sorted, so the order of the
# objects does not hang on the file system.
function(gsb_sources variable)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "gsb_sources(${variable}): no pattern")
  endif()
  set(here ${CMAKE_CURRENT_SOURCE_DIR})
  # Subfolders that are targets of their own.
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS LIST_DIRECTORIES false ${here}/*/CMakeLists.txt)
  set(own_dirs)
  foreach(list IN LISTS own_lists)
    get_filename_component(dir ${list} DIRECTORY)
    list(APPEND own_dirs ${dir}/)
  endforeach()
  set(found)
  foreach(pattern IN LISTS arg_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${here}/${pattern})
    foreach(file IN LISTS files)
      set(owned FALSE)
      foreach(dir IN LISTS own_dirs)
        string(FIND ${file} ${dir} at)
        if(at EQUAL 0)
          set(owned TRUE)
          break()
        endif()
      endforeach()
      if(NOT owned)
        list(APPEND found ${file})
      endif()
    endforeach()
  endforeach()
  foreach(path IN LISTS arg_EXCLUDE)
    # An excluded file that is not there has been renamed or moved: say so,
    # rather than let it join this target too.
    list(FIND found ${here}/${path} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "gsb_sources(${variable}): ${path}, excluded, is not among the "
                          "files of ${here}")
    endif()
    list(REMOVE_ITEM found ${here}/${path})
  endforeach()
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  if(NOT found)
    message(FATAL_ERROR "gsb_sources(${variable}): no file of ${here} matches "
                        "${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
