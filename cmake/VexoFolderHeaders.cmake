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
