# vexo_folder_headers(TARGET PUBLIC|PRIVATE|INTERFACE [FOLDER])
# Puts the headers of FOLDER (by default the folder of the calling CMakeLists.txt) on TARGET's
# include path, and those of no other folder, to be included as "folder/Name.h". The include
# root is a folder of the build tree that holds a single link, to FOLDER; the tree's root itself
# is on no target's path. So a folder sees the folders of the libraries it links (PUBLIC ones
# passed on to their users), and an include of any other folder fails to compile. Which of
# those edges are allowed is for Rules.Layering and its table (tests/rules/layering.txt).
function(vexo_folder_headers Target Scope)
    if(ARGC GREATER 2)
        set(Folder ${ARGV2})
    else()
        file(RELATIVE_PATH Folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    string(REPLACE "/" "_" Key ${Folder})
    set(Root ${PROJECT_BINARY_DIR}/include/${Key})
    if(NOT IS_SYMLINK ${Root}/${Folder})
        get_filename_component(Parent ${Root}/${Folder} DIRECTORY)
        file(MAKE_DIRECTORY ${Parent})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${Folder} ${Root}/${Folder} SYMBOLIC)
    endif()
    target_include_directories(${Target} ${Scope} ${Root})
endfunction()

# Fails the configuration when any target of the project has a folder of the source tree on its
# include path other than through vexo_folder_headers(): the tree's root, or a folder's parent,
# would let its sources include every folder. Run once every folder has been added.
function(vexo_check_include_paths)
    set(Dirs ${PROJECT_SOURCE_DIR})
    set(Targets)
    while(Dirs)
        list(POP_FRONT Dirs Dir)
        get_property(Sub DIRECTORY ${Dir} PROPERTY SUBDIRECTORIES)
        get_property(Own DIRECTORY ${Dir} PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND Dirs ${Sub})
        list(APPEND Targets ${Own})
    endwhile()
    foreach(Target IN LISTS Targets)
        foreach(Property IN ITEMS INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
            get_target_property(Paths ${Target} ${Property})
            if(NOT Paths)
                continue()
            endif()
            foreach(Path IN LISTS Paths)
                if(Path MATCHES "\\$<")
                    continue() # a generator expression; none of ours names the source tree
                endif()
                cmake_path(NORMAL_PATH Path OUTPUT_VARIABLE Normal)
                string(REGEX REPLACE "/$" "" Normal "${Normal}")
                cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${Normal}" InBuild)
                cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${Normal}" InSource)
                if(InSource AND NOT InBuild)
                    get_target_property(Where ${Target} SOURCE_DIR)
                    file(RELATIVE_PATH Where ${PROJECT_SOURCE_DIR} ${Where})
                    message(FATAL_ERROR "${Where}/CMakeLists.txt: ${Target} has ${Path} on its include path, "
                                        "which opens every folder below it to its sources; give it its "
                                        "folder's headers with vexo_folder_headers() instead")
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()
# At the end of the top folder, whichever of its returns it ends by.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vexo_check_include_paths)
