# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# The package test: installs the build into WORK_DIR/prefix, builds and runs
# tests/package/consumer against it (its include path is the installed include/ alone,
# so it reaches a header only by its <Ferry/...> path, and every installed header is
# compiled on its own), builds and runs the same program with nothing but what
# pkg-config says of the installed libraries, checks that no installed binary names a
# run-time search path, then compares what each installed shared library exports
# with its list in tests/package/symbols/. After a deliberate change of the exports, write
# the lists anew and review their diff:
#   cmake --build build --target ferry-update-symbols
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
    endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    # A sanitizer build's libraries need the sanitizer runtime in the program too.
    "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
# The installed libraries name no search path (a package puts them where the loader
# looks), so a prefix of one's own is found through the environment.
set(ENV{LD_LIBRARY_PATH} ${WORK_DIR}/prefix/lib)
run(${WORK_DIR}/build/consumer)

# The same host, built as a Makefile would build it.
set(ENV{PKG_CONFIG_PATH} ${WORK_DIR}/prefix/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ferrycellar
    RESULT_VARIABLE rc OUTPUT_VARIABLE pc_flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs ferrycellar failed:\n${err}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
run(${CXX} -std=c++17 -fPIC ${consumer_flags} ${CONSUMER_DIR}/main.cpp ${pc_flags} -o ${WORK_DIR}/consumer-pc)
run(${WORK_DIR}/consumer-pc)

# No RPATH or RUNPATH in any installed program or library.
file(GLOB _elves ${WORK_DIR}/prefix/bin/* ${WORK_DIR}/prefix/lib/lib*.so.*.*)
foreach(_elf ${_elves})
    execute_process(COMMAND ${READELF} -d ${_elf} OUTPUT_VARIABLE _dynamic)
    if(_dynamic MATCHES "(RPATH|RUNPATH)[^\n]*")
        message(FATAL_ERROR "${_elf} names a search path: ${CMAKE_MATCH_0}")
    endif()
endforeach()

# Each installed library exports what its list says, and every library has a list.
file(GLOB _libraries ${WORK_DIR}/prefix/lib*/lib*.so.*)
list(FILTER _libraries INCLUDE REGEX "\\.so\\.[0-9]+$")
if(NOT _libraries)
    message(FATAL_ERROR "no shared library installed in ${WORK_DIR}/prefix")
endif()
run(${PYTHON} ${SYMBOLS_SCRIPT} check ${SYMBOLS_DIR} ${_libraries})

# Only public headers, each library in a folder of its own.
file(GLOB _top ${WORK_DIR}/prefix/include/*.h ${WORK_DIR}/prefix/include/Ferry/*.h)
file(GLOB_RECURSE _private ${WORK_DIR}/prefix/include/*_p.h ${WORK_DIR}/prefix/include/*/mailboxsplitter.h
    ${WORK_DIR}/prefix/include/*/binaryreader.h ${WORK_DIR}/prefix/include/*/progress.h
    ${WORK_DIR}/prefix/include/*/memorybackend.h ${WORK_DIR}/prefix/include/*/messagedelivery.h
    ${WORK_DIR}/prefix/include/*/sourcetree.h ${WORK_DIR}/prefix/include/*/sourcewalk.h
    ${WORK_DIR}/prefix/include/*/maildirformat.h)
if(_top OR _private)
    message(FATAL_ERROR "headers installed where they do not belong: ${_top} ${_private}")
endif()
message(STATUS "find_package(Ferry) and pkg-config both build a host; no search paths; the exports are as listed")
