# Stages `cmake --install` of BUILD_DIR into STAGE_DIR (as DESTDIR, prefix /usr) and checks the
# tree: every file in its place, the desktop files valid, libzavrel found through the RPATH, the
# unit naming the installed program, zavrel.pc giving what a C program needs to use the library.
# Run by ctest (packaging.install_tree); fails with a message naming what is wrong.
foreach(var BUILD_DIR STAGE_DIR BINDIR LIBDIR INCLUDEDIR DATADIR SYSTEMD_UNIT_DIR SYSUSERS_DIR ZAVREL_VERSION
            C_COMPILER)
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
string(REGEX MATCH "^[0-9]+" soversion "${ZAVREL_VERSION}")
set(expected
    ${BINDIR}/Brennik
    ${BINDIR}/Korvana
    ${BINDIR}/zavrel-sim
    ${LIBDIR}/libzavrel.so.${ZAVREL_VERSION}
    ${LIBDIR}/libzavrel.so.${soversion}
    ${LIBDIR}/libzavrel.so
    ${LIBDIR}/pkgconfig/zavrel.pc
    ${INCLUDEDIR}/zavrel.h
    ${DATADIR}/brennik/Brennik.qch
    ${DATADIR}/korvana/Korvana.qch
    ${DATADIR}/icons/hicolor/scalable/apps/brennik.svg
    ${DATADIR}/icons/hicolor/scalable/apps/korvana.svg
    ${DATADIR}/applications/brennik.desktop
    ${DATADIR}/applications/korvana.desktop
    ${SYSTEMD_UNIT_DIR}/brennik@.service
    ${SYSUSERS_DIR}/brennik.conf
    ${DATADIR}/brennik/systemd/instance.conf
    ${DATADIR}/brennik/udev/70-zavrel-ports.rules
    ${DATADIR}/doc/brennik/installation.md
    ${DATADIR}/doc/brennik/headless.md
    ${DATADIR}/doc/brennik/project-file.md
    ${DATADIR}/doc/brennik/deployment.md)
foreach(file ${expected})
    if(NOT EXISTS ${root}/${file} OR IS_DIRECTORY ${root}/${file})
        message(FATAL_ERROR "not installed: ${root}/${file}")
    endif()
    file(SIZE ${root}/${file} size)
    if(size EQUAL 0)
        message(FATAL_ERROR "installed empty: ${root}/${file}")
    endif()
endforeach()
foreach(program ${BINDIR}/Brennik ${BINDIR}/Korvana ${BINDIR}/zavrel-sim)
    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${root}/${program} RESOLVED_DEPENDENCIES_VAR ignored
         UNRESOLVED_DEPENDENCIES_VAR missing)
    if(missing)
        message(FATAL_ERROR "${program} needs libraries that are not found: ${missing}")
    endif()
endforeach()

# The help sits where each program looks for it when there is none beside the executable.
foreach(program Brennik Korvana)
    string(TOLOWER ${program} folder)
    if(NOT EXISTS ${root}/${BINDIR}/../share/${folder}/${program}.qch)
        message(FATAL_ERROR "${program}.qch is not at bin/../share/${folder}/ of the installed program")
    endif()
endforeach()

# The library's run-time name is its SONAME, which the installed program asks for.
execute_process(COMMAND objdump -p ${root}/${LIBDIR}/libzavrel.so.${ZAVREL_VERSION} OUTPUT_VARIABLE dynamic
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "SONAME +libzavrel\\.so\\.${soversion}\n")
    message(FATAL_ERROR "libzavrel's SONAME is not libzavrel.so.${soversion}:\n${dynamic}")
endif()

# The staged program resolves libzavrel inside the staged tree (RPATH $ORIGIN/../lib), not in the
# build folder.
execute_process(COMMAND ldd ${root}/${BINDIR}/Brennik RESULT_VARIABLE status OUTPUT_VARIABLE ldd_out
                ERROR_VARIABLE ldd_err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd failed on the installed Brennik: ${ldd_err}")
endif()
string(REGEX MATCH "libzavrel\\.so\\.${soversion} => ([^ \n]+)" line "${ldd_out}")
if(NOT line)
    message(FATAL_ERROR "the installed Brennik does not find libzavrel.so.${soversion}:\n${ldd_out}")
endif()
get_filename_component(found "${CMAKE_MATCH_1}" REALPATH)
get_filename_component(wanted "${root}/${LIBDIR}/libzavrel.so" REALPATH)
if(NOT found STREQUAL wanted)
    message(FATAL_ERROR "the installed Brennik loads ${found}, not the installed ${wanted}")
endif()

# Each desktop file starts its installed program, names its installed icon and is valid.
if(NOT DESKTOP_FILE_VALIDATE)
    message(FATAL_ERROR "desktop-file-validate not found (package desktop-file-utils)")
endif()
foreach(entry brennik korvana)
    set(desktop ${root}/${DATADIR}/applications/${entry}.desktop)
    file(STRINGS ${desktop} exec_line REGEX "^Exec=")
    file(STRINGS ${desktop} icon_line REGEX "^Icon=")
    string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec_name "${exec_line}")
    string(REGEX REPLACE "^Icon=" "" icon_name "${icon_line}")
    if(NOT exec_name OR NOT EXISTS ${root}/${BINDIR}/${exec_name})
        message(FATAL_ERROR "${entry}.desktop: Exec (${exec_line}) is not an installed program")
    endif()
    if(NOT icon_name OR NOT EXISTS ${root}/${DATADIR}/icons/hicolor/scalable/apps/${icon_name}.svg)
        message(FATAL_ERROR "${entry}.desktop: Icon (${icon_line}) is not an installed icon")
    endif()
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
        message(FATAL_ERROR "desktop-file-validate ${entry}.desktop: ${out}${err}")
    endif()
endforeach()

# The unit starts the program installed for the prefix /usr (written at install time).
file(STRINGS ${root}/${SYSTEMD_UNIT_DIR}/brennik@.service exec_start REGEX "^ExecStart=")
if(NOT exec_start MATCHES "^ExecStart=/usr/${BINDIR}/Brennik --collect ")
    message(FATAL_ERROR "brennik@.service does not start /usr/${BINDIR}/Brennik --collect: ${exec_start}")
endif()

# zavrel.pc names the staged header and library once pkg-config's sysroot is the stage: a C program
# that includes zavrel.h, built and linked with its flags alone, reads the catalogue.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
    message(FATAL_ERROR "pkg-config not found (package pkg-config)")
endif()
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${STAGE_DIR})
set(ENV{PKG_CONFIG_LIBDIR} ${root}/${LIBDIR}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zavrel RESULT_VARIABLE status OUTPUT_VARIABLE flags
                ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config zavrel failed: ${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
set(probe_dir ${STAGE_DIR}-probe)
file(REMOVE_RECURSE ${probe_dir})
file(WRITE ${probe_dir}/probe.c [=[
#include <stdio.h>
#include <string.h>
#include <zavrel.h>

int main(void) {
    char name[ZV_TEXT_BUFFER] = "";
    char* out = name;
    uint16_t channels = 0, setpoints = 0;
    int32_t status = EX_GetDeviceInfoByType(1, &out, &channels, &setpoints, NULL);
    printf("%d %s %u\n", (int)status, name, (unsigned)channels);
    return status == 0 && strlen(name) > 0 && channels > 0 ? 0 : 1;
}
]=])
separate_arguments(probe_flags UNIX_COMMAND "${PROBE_FLAGS}") # a sanitizer build's flags, else none
execute_process(COMMAND ${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${probe_flags} ${probe_dir}/probe.c
                        -o ${probe_dir}/probe ${flags}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "a C program does not build with zavrel.pc (${flags}):\n${out}${err}")
endif()
set(ENV{LD_LIBRARY_PATH} ${root}/${LIBDIR})
execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the C program built with zavrel.pc failed (${status}): ${out}${err}")
endif()
file(REMOVE_RECURSE ${probe_dir})

message(STATUS "installed tree complete: ${root}")
