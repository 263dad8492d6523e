# vexo_man_page(TARGET DESCRIPTION [INCLUDE file.h2m])
# Makes section 1 of the manual for an executable from its own --help and --version, so the page
# cannot drift from the code, with the extra sections (examples, files, exit status) from an
# optional help2man include file. Installed with the program. Skipped when cross-compiling: the
# program cannot run here to describe itself.
function(vexo_man_page TARGET DESCRIPTION)
    cmake_parse_arguments(PARSE_ARGV 2 MAN "" "INCLUDE" "")
    if(CMAKE_CROSSCOMPILING)
        return()
    endif()
    find_program(VEXO_HELP2MAN help2man REQUIRED)
    set(Page ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.1)
    set(Include)
    set(Depends ${TARGET})
    if(MAN_INCLUDE)
        get_filename_component(IncludePath ${MAN_INCLUDE} ABSOLUTE)
        set(Include --include=${IncludePath})
        list(APPEND Depends ${IncludePath})
    endif()
    # The sanitizers' leak check would only add noise to a program run for its help text; no
    # display is needed: every program answers --help and --version before it opens a window.
    add_custom_command(OUTPUT ${Page}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
                ${VEXO_HELP2MAN} --no-info --section=1 --name=${DESCRIPTION} ${Include}
                --output=${Page} $<TARGET_FILE:${TARGET}>
        COMMAND ${CMAKE_COMMAND} -DPage=${Page} -P ${PROJECT_SOURCE_DIR}/cmake/VexoManSubOptions.cmake
        DEPENDS ${Depends} ${PROJECT_SOURCE_DIR}/cmake/VexoManSubOptions.cmake
        COMMENT "Manual page ${TARGET}.1"
        VERBATIM)
    add_custom_target(${TARGET}-man ALL DEPENDS ${Page})
    install(FILES ${Page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
