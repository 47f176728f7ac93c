# Runs at install time (install(CODE), see CMakeLists.txt): writes TEMPLATE with its @NAMES@
# replaced and installs it as DESTINATION/NAME below the prefix of this install. The files written
# this way name installed paths, so they must follow `cmake --install --prefix P` and CPack's
# /usr, not the prefix the build was configured with.
#
# Input: TEMPLATE, NAME, DESTINATION, WORK_DIR, and the install directories BINDIR, LIBDIR,
# INCLUDEDIR, DATADIR (relative to the prefix, or absolute). Names available to the template:
# BRENNIK_PROGRAM, BRENNIK_DOC_DIR, BRENNIK_EXAMPLES_DIR, ZAVREL_PC_PREFIX, ZAVREL_PC_LIBDIR,
# ZAVREL_PC_INCLUDEDIR, ZAVREL_PC_VERSION.
foreach(var TEMPLATE NAME DESTINATION WORK_DIR BINDIR LIBDIR INCLUDEDIR DATADIR ZAVREL_PC_VERSION)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "install_configured: ${var} not given")
    endif()
endforeach()

function(full_path dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

full_path("${BINDIR}" bin_dir)
full_path("${LIBDIR}" lib_dir)
full_path("${INCLUDEDIR}" include_dir)
full_path("${DATADIR}" data_dir)
full_path("${DESTINATION}" destination_dir)

set(BRENNIK_PROGRAM "${bin_dir}/Brennik")
set(BRENNIK_DOC_DIR "${data_dir}/doc/brennik")
set(BRENNIK_EXAMPLES_DIR "${data_dir}/brennik/systemd")
set(ZAVREL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
# pkg-config paths relative to ${prefix} where they lie below it, so that the file can be moved
# with its tree.
foreach(kind lib include)
    set(path "${${kind}_dir}")
    string(FIND "${path}" "${CMAKE_INSTALL_PREFIX}/" at)
    if(at EQUAL 0)
        string(LENGTH "${CMAKE_INSTALL_PREFIX}/" skip)
        string(SUBSTRING "${path}" ${skip} -1 below)
        set(path "\${prefix}/${below}")
    endif()
    string(TOUPPER ${kind} upper)
    set(ZAVREL_PC_${upper}DIR "${path}")
endforeach()

# A folder of its own per run: two installs at once (parallel tests) must not share the file.
string(RANDOM LENGTH 16 run)
set(work "${WORK_DIR}/configured-${run}")
configure_file("${TEMPLATE}" "${work}/${NAME}" @ONLY)
file(INSTALL DESTINATION "${destination_dir}" TYPE FILE FILES "${work}/${NAME}")
file(REMOVE_RECURSE "${work}")
