# Stages `cmake --install` of BUILD_DIR into STAGE_DIR (as DESTDIR, prefix /usr) and checks the
# tree: every file in its place, the desktop file valid, libzavrel found through the RPATH.
# Run by ctest (packaging.install_tree); fails with a message naming what is wrong.
foreach(var BUILD_DIR STAGE_DIR BINDIR LIBDIR INCLUDEDIR DATADIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "check_install: ${var} not given")
    endif()
endforeach()

file(REMOVE_RECURSE ${STAGE_DIR})
set(ENV{DESTDIR} ${STAGE_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${out}\n${err}")
endif()

set(root ${STAGE_DIR}/usr)
set(expected
    ${BINDIR}/Brennik
    ${BINDIR}/zavrel-sim
    ${LIBDIR}/libzavrel.so
    ${INCLUDEDIR}/zavrel.h
    ${DATADIR}/brennik/Brennik.qch
    ${DATADIR}/icons/hicolor/scalable/apps/brennik.svg
    ${DATADIR}/applications/brennik.desktop)
foreach(file ${expected})
    if(NOT EXISTS ${root}/${file} OR IS_DIRECTORY ${root}/${file})
        message(FATAL_ERROR "not installed: ${root}/${file}")
    endif()
    file(SIZE ${root}/${file} size)
    if(size EQUAL 0)
        message(FATAL_ERROR "installed empty: ${root}/${file}")
    endif()
endforeach()
foreach(program ${BINDIR}/Brennik ${BINDIR}/zavrel-sim)
    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${root}/${program} RESOLVED_DEPENDENCIES_VAR ignored
         UNRESOLVED_DEPENDENCIES_VAR missing)
    if(missing)
        message(FATAL_ERROR "${program} needs libraries that are not found: ${missing}")
    endif()
endforeach()

# The help sits where the program looks for it when there is none beside the executable.
if(NOT EXISTS ${root}/${BINDIR}/../share/brennik/Brennik.qch)
    message(FATAL_ERROR "Brennik.qch is not at bin/../share/brennik/ of the installed program")
endif()

# The staged program resolves libzavrel inside the staged tree (RPATH $ORIGIN/../lib), not in the
# build folder.
execute_process(COMMAND ldd ${root}/${BINDIR}/Brennik RESULT_VARIABLE status OUTPUT_VARIABLE ldd_out
                ERROR_VARIABLE ldd_err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd failed on the installed Brennik: ${ldd_err}")
endif()
string(REGEX MATCH "libzavrel\\.so => ([^ \n]+)" line "${ldd_out}")
if(NOT line)
    message(FATAL_ERROR "the installed Brennik does not find libzavrel.so:\n${ldd_out}")
endif()
get_filename_component(found "${CMAKE_MATCH_1}" REALPATH)
get_filename_component(wanted "${root}/${LIBDIR}/libzavrel.so" REALPATH)
if(NOT found STREQUAL wanted)
    message(FATAL_ERROR "the installed Brennik loads ${found}, not the installed ${wanted}")
endif()

# The desktop file starts the installed program and names the installed icon.
set(desktop ${root}/${DATADIR}/applications/brennik.desktop)
file(STRINGS ${desktop} exec_line REGEX "^Exec=")
file(STRINGS ${desktop} icon_line REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec_name "${exec_line}")
string(REGEX REPLACE "^Icon=" "" icon_name "${icon_line}")
if(NOT exec_name OR NOT EXISTS ${root}/${BINDIR}/${exec_name})
    message(FATAL_ERROR "the desktop file's Exec (${exec_line}) is not an installed program")
endif()
if(NOT icon_name OR NOT EXISTS ${root}/${DATADIR}/icons/hicolor/scalable/apps/${icon_name}.svg)
    message(FATAL_ERROR "the desktop file's Icon (${icon_line}) is not an installed icon")
endif()

if(NOT DESKTOP_FILE_VALIDATE)
    message(FATAL_ERROR "desktop-file-validate not found (package desktop-file-utils)")
endif()
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}${err}")
endif()

message(STATUS "installed tree complete: ${root}")
