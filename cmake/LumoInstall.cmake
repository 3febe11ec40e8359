# Install rules and the CMake package a host finds with find_package(LumoOfflineData).
include(CMakePackageConfigHelpers)

foreach(dir interface core settings geometry ReferenceLoader platform)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumo/${dir}
          FILES_MATCHING PATTERN "*.h")
endforeach()

install(TARGETS LumoOfflineData quillog lumo_deps
        EXPORT LumoOfflineDataTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(LUMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LumoOfflineData)
install(EXPORT LumoOfflineDataTargets NAMESPACE Lumo:: DESTINATION ${LUMO_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LumoOfflineDataConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LumoOfflineDataConfig.cmake INSTALL_DESTINATION ${LUMO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LumoOfflineDataConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LumoOfflineDataConfig.cmake
              ${PROJECT_BINARY_DIR}/LumoOfflineDataConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/LumoPublicDependencies.cmake
        DESTINATION ${LUMO_CMAKE_DIR})
