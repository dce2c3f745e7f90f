# Install rules: the static library, the public headers under include/ostrel/, the CMake package
# (find_package(ostrel CONFIG) gives ostrel::ostrel) and the pkg-config file ostrel.pc.
include(CMakePackageConfigHelpers)

set(OSTREL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel
    CACHE STRING "Where the CMake package files go, relative to the install prefix")
set(OSTREL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    CACHE STRING "Where ostrel.pc goes, relative to the install prefix")

install(TARGETS ostrel EXPORT ostrelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ostrel_Development)
install(FILES ${OSTREL_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel
        COMPONENT ostrel_Development)
install(EXPORT ostrelTargets NAMESPACE ostrel:: FILE ostrelTargets.cmake
        DESTINATION ${OSTREL_INSTALL_CMAKEDIR} COMPONENT ostrel_Development)

# Before 1.0 a minor release may break the interface, so only the same major.minor matches.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ostrel_compatibility SameMinorVersion)
else()
  set(ostrel_compatibility SameMajorVersion)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ostrelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ostrelConfig.cmake
                              INSTALL_DESTINATION ${OSTREL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ostrelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY ${ostrel_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/ostrelConfig.cmake ${PROJECT_BINARY_DIR}/ostrelConfigVersion.cmake
        DESTINATION ${OSTREL_INSTALL_CMAKEDIR} COMPONENT ostrel_Development)

# ostrel.pc finds its prefix from its own place (${pcfiledir}), so the installed tree can be
# moved or installed with `cmake --install --prefix` elsewhere than CMAKE_INSTALL_PREFIX.
if(IS_ABSOLUTE ${OSTREL_INSTALL_PKGCONFIGDIR})
  set(OSTREL_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH pc_to_prefix /prefix/${OSTREL_INSTALL_PKGCONFIGDIR} /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(OSTREL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(OSTREL_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(OSTREL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/ostrel.pc.in ${PROJECT_BINARY_DIR}/ostrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ostrel.pc DESTINATION ${OSTREL_INSTALL_PKGCONFIGDIR}
        COMPONENT ostrel_Development)

# The command-line tool goes into bin/ with the library (called from tool/CMakeLists.txt, once
# the target exists).
function(ostrel_install_tool target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ostrel_Runtime)
endfunction()
