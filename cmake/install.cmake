# What `cmake --install` puts under the prefix: the three shared libraries
# with their sonames and the three under them (the base library, the
# outputs' replace and the platform seam), the programs, the public headers, a CMake package
# (find_package(gsb) gives gsb::zonelib, gsb::layerio and gsb::ledgerkit)
# and pkg-config files. Everything is placed relative to the prefix, which
# may be given only at install time.

# Installed programs find the libraries beside them; the libraries find each
# other in their own folder. The build's own are made with that search path
# wherever the build's folders are laid out as the install's: a search path
# to be rewritten at install is padded with empty entries, which make the
# loader look for every library in the working folder first.
file(RELATIVE_PATH gsb_bin_to_lib /gsb/${CMAKE_INSTALL_BINDIR} /gsb/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH gsb_build_bin_to_lib ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
     ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set_target_properties(zonelib layerio ledgerkit base outputs platform
                      PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(gsbbuild gsbtool lio PROPERTIES INSTALL_RPATH "$ORIGIN/${gsb_bin_to_lib}")
if(gsb_build_bin_to_lib STREQUAL gsb_bin_to_lib)
  set_target_properties(gsbbuild gsbtool lio PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
endif()

install(TARGETS zonelib layerio ledgerkit EXPORT gsbTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
                COMPONENT Runtime)
# The base library, the outputs' replace and the platform seam are shared
# libraries under the three, one copy each in a process; nothing outside
# links them.
install(TARGETS base outputs platform EXPORT gsbTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT Runtime)
install(TARGETS gsbbuild gsbtool lio EXPORT gsbTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

# The public headers, listed once in cmake/public-headers.txt (which the
# layer check reads too). Zonelib's class interface keeps its paths
# ("boundary/spatial.h") under include/zonelib, the table library's
# ("tables/qtable.h") under include/ledgerkit.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/public-headers.txt)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/public-headers.txt gsb_public_headers REGEX "^[^# \t]")
foreach(line IN LISTS gsb_public_headers)
  if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]*$")
    message(FATAL_ERROR "cmake/public-headers.txt: not a header and its folder: ${line}")
  endif()
  set(gsb_header ${CMAKE_MATCH_1})
  set(gsb_destination ${CMAKE_INSTALL_INCLUDEDIR})
  if(NOT CMAKE_MATCH_2 STREQUAL ".")
    string(APPEND gsb_destination /${CMAKE_MATCH_2})
  endif()
  get_filename_component(gsb_header_dir ${gsb_header} DIRECTORY)
  if(NOT gsb_header_dir STREQUAL "include")
    string(APPEND gsb_destination /${gsb_header_dir})
  endif()
  install(FILES ${gsb_header} DESTINATION ${gsb_destination} COMPONENT Development)
endforeach()

include(CMakePackageConfigHelpers)
set(gsb_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/gsb)
install(EXPORT gsbTargets NAMESPACE gsb:: DESTINATION ${gsb_cmake_dir} COMPONENT Development)
configure_package_config_file(cmake/gsbConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/gsbConfig.cmake
                              INSTALL_DESTINATION ${gsb_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/gsbConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gsbConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/gsbConfigVersion.cmake
        DESTINATION ${gsb_cmake_dir} COMPONENT Development)

# pkg-config files name the prefix from their own place (pcfiledir), so a
# prefix given to `cmake --install --prefix` holds.
file(RELATIVE_PATH gsb_pc_to_prefix /gsb/${CMAKE_INSTALL_LIBDIR}/pkgconfig /gsb)
string(REGEX REPLACE "/$" "" gsb_pc_to_prefix "${gsb_pc_to_prefix}")
foreach(pc IN ITEMS zonelib layerio ledgerkit)
  get_target_property(GSB_PC_VERSION ${pc} VERSION)
  configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endforeach()
