# Finds the third-party libraries. Debian's narrow OpenCV packages ship no CMake
# config, so OpenCV falls back to a plain header and library search.
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.71 REQUIRED COMPONENTS filesystem locale system)

set(LUMO_OPENCV_COMPONENTS core imgproc imgcodecs calib3d)
find_package(OpenCV QUIET COMPONENTS ${LUMO_OPENCV_COMPONENTS})
if(NOT TARGET lumo_opencv)
  add_library(lumo_opencv INTERFACE IMPORTED GLOBAL)
  if(OpenCV_FOUND)
    set_target_properties(lumo_opencv PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIRS}"
      INTERFACE_LINK_LIBRARIES "${OpenCV_LIBS}")
  else()
    find_path(LUMO_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
    set(libs)
    foreach(component IN LISTS LUMO_OPENCV_COMPONENTS)
      find_library(LUMO_OPENCV_${component}_LIBRARY opencv_${component} REQUIRED)
      list(APPEND libs "${LUMO_OPENCV_${component}_LIBRARY}")
    endforeach()
    set_target_properties(lumo_opencv PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${LUMO_OPENCV_INCLUDE_DIR}"
      INTERFACE_LINK_LIBRARIES "${libs}")
  endif()
endif()

# libdeflate inflates the library's own PNGs. It is linked privately into the
# library, so a host that finds the installed package does not look for it.
if(PROJECT_NAME STREQUAL "LumoOfflineData" AND NOT TARGET lumo_libdeflate)
  find_path(LUMO_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(LUMO_LIBDEFLATE_LIBRARY deflate REQUIRED)
  add_library(lumo_libdeflate INTERFACE IMPORTED GLOBAL)
  set_target_properties(lumo_libdeflate PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LUMO_LIBDEFLATE_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${LUMO_LIBDEFLATE_LIBRARY}")
endif()
