# Finds the libraries the public headers need, for the build and for a host of
# the installed package: OpenCV (the records hold its types), nlohmann JSON
# (the calibration and defect-type records hold JSON values) and the threads
# behind the records' shared mutex. Debian's narrow OpenCV packages ship no
# CMake config, so OpenCV falls back to a plain header and library search.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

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
