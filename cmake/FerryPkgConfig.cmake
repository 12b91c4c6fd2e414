# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: LGPL-2.1-or-later

# pkg-config files of the installed libraries.
#
# Each is written when the project is installed, so that it names the prefix of that
# install: `cmake --install build --prefix DIR` and a package's install below DESTDIR
# give the right paths without configuring anew.
#   ferry_pkg_config(name LIBRARY library DESCRIPTION text [REQUIRES module...])
function(ferry_pkg_config name)
    cmake_parse_arguments(PC "" "LIBRARY;DESCRIPTION" "REQUIRES" ${ARGN})
    string(JOIN " " _requires ${PC_REQUIRES})
    set(_out ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
    foreach(_dir LIBDIR INCLUDEDIR)
        if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
            set(_${_dir} "${CMAKE_INSTALL_${_dir}}")
        else()
            set(_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
        endif()
    endforeach()
    install(CODE "
        set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        set(PC_LIBDIR [[${_LIBDIR}]])
        set(PC_INCLUDEDIR [[${_INCLUDEDIR}]])
        set(PC_NAME [[${name}]])
        set(PC_DESCRIPTION [[${PC_DESCRIPTION}]])
        set(PC_VERSION [[${PROJECT_VERSION}]])
        set(PC_REQUIRES [[${_requires}]])
        set(PC_LIBRARY [[${PC_LIBRARY}]])
        configure_file([[${PROJECT_SOURCE_DIR}/cmake/ferry.pc.in]] [[${_out}]] @ONLY)")
    install(FILES ${_out} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
