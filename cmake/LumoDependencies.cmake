# Finds the third-party libraries of the build. What the public headers need
# (OpenCV's core, nlohmann JSON, threads) the installed package's config finds
# again for a host; the rest is used only inside the shared library.
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenMP REQUIRED)
find_package(Boost 1.71 REQUIRED COMPONENTS filesystem locale system)

# OpenCV: its own CMake package where there is one; Debian's narrow OpenCV
# packages ship none, so then a plain header and library search. Either way
# the build's modules link one target of the build's own, lumo_opencv; the
# package config repeats the same choice for a host (LUMO_OPENCV_PACKAGE).
set(LUMO_OPENCV_COMPONENTS core imgproc imgcodecs calib3d)
find_package(OpenCV QUIET COMPONENTS ${LUMO_OPENCV_COMPONENTS})
add_library(lumo_opencv INTERFACE IMPORTED)
if(OpenCV_FOUND)
  set(LUMO_OPENCV_PACKAGE ON)
  set_target_properties(lumo_opencv PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${OpenCV_LIBS}")
else()
  set(LUMO_OPENCV_PACKAGE OFF)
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

# libdeflate sums the checksums of the library's own PNGs; it is linked
# privately into the library and only into the platform module of the build.
find_path(LUMO_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LUMO_LIBDEFLATE_LIBRARY deflate REQUIRED)
add_library(lumo_libdeflate INTERFACE IMPORTED)
set_target_properties(lumo_libdeflate PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${LUMO_LIBDEFLATE_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${LUMO_LIBDEFLATE_LIBRARY}")

# zlib's inflater, libpng's own, decodes the library's own PNGs, whole or
# while they are parsed; linked privately, like libdeflate.
find_package(ZLIB REQUIRED)
