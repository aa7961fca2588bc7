# Run by CPack after it has made the Windows zip: the zip made again from its
# own files by reproducible-zip.py, in name order and with every file's time
# the commit's, so that two builds of one commit give the same bytes.
#   CPACK_SOVRELIN_EPOCH   the commit's time, in seconds since 1970
#   CPACK_SOVRELIN_PYTHON  python3, empty where there is none: the zip is then left as CPack made it
if(NOT CPACK_SOVRELIN_PYTHON)
    message(STATUS "python3 was not found: ${CPACK_PACKAGE_FILES} keeps the build's file times")
    return()
endif()
foreach(zip ${CPACK_PACKAGE_FILES})
    execute_process(COMMAND ${CPACK_SOVRELIN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/reproducible-zip.py "${zip}"
                            ${CPACK_SOVRELIN_EPOCH} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot make ${zip} again in name order")
    endif()
endforeach()
