# make_sample_disk --help and -h print its usage and options and write nothing; an unknown option
# gets its usage line and status 1, and writes nothing either.
#   cmake -DPROGRAM=make_sample_disk -DWORK=DIR -P make_sample_disk_help.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(option --help -h)
    execute_process(COMMAND "${PROGRAM}" ${option} WORKING_DIRECTORY "${WORK}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out MATCHES "--damaged-other" OR NOT err STREQUAL "")
        message(FATAL_ERROR "${option}: status ${status}, output:\n${out}\n${err}")
    endif()
endforeach()
execute_process(COMMAND "${PROGRAM}" -x out.d88 WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^Usage: ")
    message(FATAL_ERROR "-x: status ${status}, standard error:\n${err}")
endif()
file(GLOB written "${WORK}/*")
if(written)
    message(FATAL_ERROR "written: ${written}")
endif()
file(REMOVE_RECURSE "${WORK}")
