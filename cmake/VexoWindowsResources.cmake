# vexo_windows_resources(TARGET DESCRIPTION [ICON file.svg])
# Gives a Windows program what Explorer, the loader and the shell look for in an .exe: a version
# resource (file and product version from the project's one version, the names, the original file
# name), the program's icon in every size the shell asks for, made from its SVG (by default
# app/vexo-test.svg), and the application manifest (visual styles, per-monitor DPI awareness,
# no elevation, the Windows versions it was tested for). Nothing happens on other systems, so a
# program's CMakeLists.txt calls it unconditionally. Every program it was called for is listed in
# the global property VEXO_WINDOWS_PROGRAMS, for the test that reads the resources back.
#
# The output is reproducible: the version resource carries no file date, and the program is
# linked without a time stamp in its header.
if(WIN32)
    # At file scope: enable_language() may not be called from a function.
    enable_language(RC)
endif()

# The sizes Windows picks from: 16 to 48 for lists and the taskbar at 100 % to 300 %, 64 and 128
# for the larger views, 256 (stored as PNG, as Windows expects it) for "extra large icons".
set(VEXO_WINDOWS_ICON_SIZES 16 24 32 48 64 128 256)
set(VexoWindowsTemplates ${CMAKE_CURRENT_LIST_DIR}/windows)

# Makes build/.../windows/NAME.ico from SVG once, however many programs use it; sets OUT_VAR to its
# path and OUT_TARGET to the target that makes it.
function(vexo_windows_icon Svg OutVar OutTarget)
    get_filename_component(Svg ${Svg} ABSOLUTE)
    get_filename_component(Name ${Svg} NAME_WE)
    set(Dir ${PROJECT_BINARY_DIR}/windows)
    set(Ico ${Dir}/${Name}.ico)
    set(${OutVar} ${Ico} PARENT_SCOPE)
    set(${OutTarget} vexo_icon_${Name} PARENT_SCOPE)
    if(TARGET vexo_icon_${Name})
        return()
    endif()
    find_program(VEXO_RSVG_CONVERT rsvg-convert REQUIRED)
    find_program(VEXO_ICOTOOL icotool REQUIRED)
    set(Render)
    set(Images)
    foreach(Size IN LISTS VEXO_WINDOWS_ICON_SIZES)
        set(Png ${Dir}/${Name}-${Size}.png)
        list(APPEND Render COMMAND ${VEXO_RSVG_CONVERT} --width=${Size} --height=${Size} --output=${Png} ${Svg})
        if(Size GREATER_EQUAL 256)
            list(APPEND Images --raw=${Png})
        else()
            list(APPEND Images ${Png})
        endif()
    endforeach()
    add_custom_command(OUTPUT ${Ico}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${Dir}
        ${Render}
        COMMAND ${VEXO_ICOTOOL} --create --output=${Ico} ${Images}
        DEPENDS ${Svg}
        COMMENT "Windows icon ${Name}.ico"
        VERBATIM)
    # A target of its own: programs in other folders wait for it rather than each making the icon.
    add_custom_target(vexo_icon_${Name} DEPENDS ${Ico})
endfunction()

function(vexo_windows_resources Target Description)
    cmake_parse_arguments(PARSE_ARGV 2 RES "" "ICON" "")
    if(NOT WIN32)
        return()
    endif()
    if(NOT RES_ICON)
        set(RES_ICON ${PROJECT_SOURCE_DIR}/app/vexo-test.svg)
    endif()
    vexo_windows_icon(${RES_ICON} Icon IconTarget)

    # The four numbers of the binary version; the text fields carry the version as --version
    # prints it.
    set(Major ${PROJECT_VERSION_MAJOR})
    set(Minor ${PROJECT_VERSION_MINOR})
    set(Patch 0)
    set(Tweak 0)
    if(PROJECT_VERSION_PATCH)
        set(Patch ${PROJECT_VERSION_PATCH})
    endif()
    if(PROJECT_VERSION_TWEAK)
        set(Tweak ${PROJECT_VERSION_TWEAK})
    endif()
    set(Version ${PROJECT_VERSION})
    get_target_property(OutputName ${Target} OUTPUT_NAME)
    if(NOT OutputName)
        set(OutputName ${Target})
    endif()
    # The copyright line is the licence's, so that the two cannot tell different stories.
    file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE Copyright REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
    if(NOT Copyright)
        message(FATAL_ERROR "LICENSE has no line 'Copyright (c) ...' for the programs' version resource")
    endif()
    string(REGEX REPLACE "^Copyright \\(c\\) " "Copyright (C) " Copyright "${Copyright}")

    set(Manifest ${CMAKE_CURRENT_BINARY_DIR}/${Target}.manifest)
    set(Rc ${CMAKE_CURRENT_BINARY_DIR}/${Target}_resources.rc)
    configure_file(${VexoWindowsTemplates}/program.manifest.in ${Manifest} @ONLY)
    configure_file(${VexoWindowsTemplates}/resources.rc.in ${Rc} @ONLY)
    target_sources(${Target} PRIVATE ${Rc})
    set_source_files_properties(${Rc} PROPERTIES OBJECT_DEPENDS "${Icon};${Manifest}")
    add_dependencies(${Target} ${IconTarget})
    target_link_options(${Target} PRIVATE -Wl,--no-insert-timestamp)
    set_property(GLOBAL APPEND PROPERTY VEXO_WINDOWS_PROGRAMS ${Target})
endfunction()
