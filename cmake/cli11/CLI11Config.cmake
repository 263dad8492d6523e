# CLI11 for a cross build: the library is header-only, so the host's Debian headers serve any
# target. They are seen through a folder that holds nothing but them, so that no other host
# header can come into the build.
if(NOT TARGET CLI11::CLI11)
    set(_vexo_cli11 ${CMAKE_BINARY_DIR}/cli11-headers)
    file(MAKE_DIRECTORY ${_vexo_cli11})
    if(NOT EXISTS ${_vexo_cli11}/CLI)
        file(CREATE_LINK /usr/include/CLI ${_vexo_cli11}/CLI SYMBOLIC)
    endif()
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    target_include_directories(CLI11::CLI11 INTERFACE ${_vexo_cli11})
endif()
set(CLI11_FOUND TRUE)
