# Run by CPack on its staging folder before it packs, doing what Debian's own tools do to a
# package's files: programs stripped of their symbols and of the sections nothing reads at run
# time (as dh_strip), manual pages compressed with gzip -9 and no time stamp, so that two builds
# give the same bytes (as dh_compress).
file(GLOB Programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(Program IN LISTS Programs)
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${Program}"
                    RESULT_VARIABLE Status)
    if(NOT Status EQUAL 0)
        message(FATAL_ERROR "strip ${Program} failed")
    endif()
endforeach()
file(GLOB_RECURSE Pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/man/man*/*.[1-9]")
foreach(Page IN LISTS Pages)
    execute_process(COMMAND gzip -9nf "${Page}" RESULT_VARIABLE Status)
    if(NOT Status EQUAL 0)
        message(FATAL_ERROR "gzip ${Page} failed")
    endif()
endforeach()
