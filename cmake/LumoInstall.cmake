# Install rules and the CMake package a host finds with find_package(LumoOfflineData).
include(CMakePackageConfigHelpers)

# The headers a host compiles: interface/LumoOfflineData.h and every header it
# includes, directly or not, in their folders as in the source tree (a host
# writes #include <interface/LumoOfflineData.h>). No other header is installed.
# The package check compares this list with the public header's include
# closure: a header that the public header starts to include (or stops
# including) is added here (or removed) in the same change.
set(LUMO_PUBLIC_HEADERS
  interface/LumoOfflineData.h
  interface/OfflineData.h
  core/JsonFile.h
  core/LumoOfflineDataExport.h
  core/MemorySpace.h
  core/ReloadGuard.h
  core/StatelessAllocator.h
  geometry/PolylinePoint.h
  settings/DetectorCriteria.h
  settings/LearnSettings.h
  settings/LearnStageResults.h
  settings/OnlineSettings.h
  settings/OptionalValue.h
  ReferenceLoader/ByteSerializer.h
  ReferenceLoader/ConvertedReferenceData.h
  ReferenceLoader/PanelHierarchy.h
  ReferenceLoader/ReferenceData.h
  ReferenceLoader/ReferenceRecords.h)
foreach(header IN LISTS LUMO_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumo/${dir})
endforeach()

install(TARGETS LumoOfflineData quillog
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
        DESTINATION ${LUMO_CMAKE_DIR})
