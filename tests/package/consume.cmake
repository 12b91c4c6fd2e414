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
run(${WORK_DIR}/build/consumer)

# The libraries export their interface and nothing of their insides.
file(GLOB _libraries ${WORK_DIR}/prefix/lib*/libferry*.so)
foreach(_library ${_libraries})
    execute_process(COMMAND nm -DC --defined-only ${_library} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nm -D ${_library} failed")
    endif()
    string(REGEX MATCHALL "[^\n]*(::Private|MailboxSplitter|BinaryReader|Ferry::Progress|OeReader|FERRY_LOG)[^\n]*" leaked "${symbols}")
    if(leaked)
        list(JOIN leaked "\n" shown)
        message(FATAL_ERROR "${_library} exports internal symbols:\n${shown}")
    endif()
endforeach()
# Only public headers, each library in a folder of its own.
file(GLOB _top ${WORK_DIR}/prefix/include/*.h)
file(GLOB_RECURSE _private ${WORK_DIR}/prefix/include/*_p.h ${WORK_DIR}/prefix/include/*/mailboxsplitter.h
    ${WORK_DIR}/prefix/include/*/binaryreader.h ${WORK_DIR}/prefix/include/*/progress.h
    ${WORK_DIR}/prefix/include/*/memorybackend.h)
if(_top OR _private)
    message(FATAL_ERROR "headers installed where they do not belong: ${_top} ${_private}")
endif()
message(STATUS "find_package(Ferry) and Ferry::ferry, Ferry::ferrycellar work")
