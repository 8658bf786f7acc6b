# Run by CPack once it has made a package, before it copies it out and sums it. CPack writes the
# entries of a tarball or a zip in the order the file system lists the staging folder, which
# differs from one file system to the next, and a zip's times in the local time zone. Both are
# made again here from the same folder: entries in name order, every time SOURCE_DATE_EPOCH,
# owners root and no extra fields, with GNU tar and gzip -n, or Info-ZIP's zip -X.
set(epoch $ENV{SOURCE_DATE_EPOCH})
cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH staging)
cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)

function(run)
    execute_process(${ARGN} WORKING_DIRECTORY ${staging} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "making ${package} again failed: ${ARGN}")
    endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.tar\\.gz$")
        find_program(TAR_PROGRAM tar REQUIRED)
        find_program(GZIP_PROGRAM gzip REQUIRED)
        run(COMMAND ${TAR_PROGRAM} --sort=name --format=gnu --mtime=@${epoch} --owner=0 --group=0
                    --numeric-owner -cf - ${top}
            COMMAND ${GZIP_PROGRAM} -9n OUTPUT_FILE ${package})
    elseif(package MATCHES "\\.zip$")
        find_program(ZIP_PROGRAM zip REQUIRED)
        file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${staging} ${staging}/${top}/*)
        list(SORT files)
        run(COMMAND touch -d @${epoch} ${files})
        file(REMOVE ${package})
        string(JOIN "\n" list ${files})
        file(WRITE ${staging}/zip-list.txt "${list}\n")
        run(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -X -D -q ${package} -@
            INPUT_FILE ${staging}/zip-list.txt)
    endif()
endforeach()
