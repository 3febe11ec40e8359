# Finds the third-party libraries of the build: what the public headers need
# (shared with the installed package), then what only the library's own
# sources use.
include(${CMAKE_CURRENT_LIST_DIR}/LumoPublicDependencies.cmake)
find_package(OpenMP REQUIRED)
find_package(Boost 1.71 REQUIRED COMPONENTS filesystem locale system)

# libdeflate sums the checksums of the library's own PNGs; it is linked
# privately into the library and only into the platform module of the build.
find_path(LUMO_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LUMO_LIBDEFLATE_LIBRARY deflate REQUIRED)
add_library(lumo_libdeflate INTERFACE IMPORTED GLOBAL)
set_target_properties(lumo_libdeflate PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${LUMO_LIBDEFLATE_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${LUMO_LIBDEFLATE_LIBRARY}")

# zlib's inflater, libpng's own, decodes the library's own PNGs, whole or
# while they are parsed; linked privately, like libdeflate.
find_package(ZLIB REQUIRED)
