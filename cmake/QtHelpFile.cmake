# compile_qt_help(TARGET <target> PROGRAM <executable target> QHP <file.qhp> QCH <name.qch>
#                 SOURCES <stylesheet, pages...> IMAGES <pictures...> [COMMENT <text>])
#
# Compiles a program's help with qhelpgenerator into <name.qch> beside the program's executable
# (where its help window looks first), as part of ALL. The pages refer to pictures as
# images/<name>.svg: the project is staged in one folder with the pictures under images/, so the
# .qhp names every file relative to itself. qhelpgenerator runs with -c, so a page that links to a
# missing page or picture fails the build. Sets <target>_QCH in the caller's scope to the path.

function(compile_qt_help)
    cmake_parse_arguments(HELP "" "TARGET;PROGRAM;QHP;QCH;COMMENT" "SOURCES;IMAGES" ${ARGN})

    find_package(Qt6 QUIET COMPONENTS ToolsTools)
    if(TARGET Qt6::qhelpgenerator)
        set(generator Qt6::qhelpgenerator)
    else()
        find_program(QHELPGENERATOR_EXECUTABLE qhelpgenerator
                     HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}" /usr/lib/qt6/libexec
                     DOC "Qt help generator (package qt6-documentation-tools)")
        if(NOT QHELPGENERATOR_EXECUTABLE)
            message(FATAL_ERROR "qhelpgenerator not found: install qt6-documentation-tools")
        endif()
        set(generator ${QHELPGENERATOR_EXECUTABLE})
    endif()

    get_target_property(output_dir ${HELP_PROGRAM} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT output_dir)
        get_target_property(output_dir ${HELP_PROGRAM} BINARY_DIR)
    endif()
    set(qch ${output_dir}/${HELP_QCH})
    set(stage ${CMAKE_CURRENT_BINARY_DIR}/stage)
    get_filename_component(qhp_name ${HELP_QHP} NAME)

    add_custom_command(
        OUTPUT ${qch}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/images
        COMMAND ${CMAKE_COMMAND} -E copy ${HELP_QHP} ${HELP_SOURCES} ${stage}
        COMMAND ${CMAKE_COMMAND} -E copy ${HELP_IMAGES} ${stage}/images
        COMMAND ${generator} -c -s ${stage}/${qhp_name} -o ${qch}
        DEPENDS ${HELP_QHP} ${HELP_SOURCES} ${HELP_IMAGES}
        COMMENT "${HELP_COMMENT}"
        VERBATIM)
    add_custom_target(${HELP_TARGET} ALL DEPENDS ${qch})
    set(${HELP_TARGET}_QCH ${qch} PARENT_SCOPE)
endfunction()
