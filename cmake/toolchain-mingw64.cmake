# Cross-builds the Qt-free core for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, so that std::thread and std::mutex work). Every program links libgcc and libstdc++
# statically: an .exe then needs nothing beside it but the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEXO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# winpthread too, so that no DLL of the compiler's has to travel with the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the programs through the Wine harness, which keeps the machine's serial ports away.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine.sh)
