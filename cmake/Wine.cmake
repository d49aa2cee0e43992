# The Windows programs of a cross build run under Wine: the tests, and the test programs that
# CTest asks for their tests. They run through build/wine-run, which gives them a Wine prefix
# of the build's own (build/wine), silences Wine's debug output and puts the directories of
# the DLLs that they load (libpq's, the compiler's thread library) on the search path.
list(GET PostgreSQL_LIBRARY_DIRS 0 ARC_PG_DLL_DIR)
get_filename_component(ARC_PG_DLL_DIR ${ARC_PG_DLL_DIR}/../bin ABSOLUTE)
set(ARC_WINEPATH)
foreach(dir ${ARC_PG_DLL_DIR} /usr/${ARC_MINGW_TRIPLET}/lib)
  string(REPLACE "/" "\\" dir "Z:${dir}")
  list(APPEND ARC_WINEPATH ${dir})
endforeach()
set(ARC_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
# Wine starts here once, making the prefix when it is new (which takes a while), rather than
# in the first test program that the build asks for its tests.
execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit 0 RESULT_VARIABLE result
                OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Wine does not run Windows programs here (${result}): run ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c ver to see why")
endif()
