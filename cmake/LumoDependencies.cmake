# Finds the third-party libraries of the build: what the public headers need
# (shared with the installed package), then what only the library's own
# sources use.
include(${CMAKE_CURRENT_LIST_DIR}/LumoPublicDependencies.cmake)
find_package(OpenMP REQUIRED)
find_package(Boost 1.71 REQUIRED COMPONENTS filesystem locale system)
