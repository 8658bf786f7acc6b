# Run by CPack once it has made a package, before it copies it out and sums it. CPack 3.25 lets
# a package depend on where it was built: a tarball or zip lists its entries in the order the
# file system lists the staging folder, a zip's times are in the local time zone, folders take
# the builder's umask, and a .deb's Installed-Size counts what the file system says a folder
# takes. Each package is made again here from the same staging folder, with every mode, owner
# and time fixed and its entries in name order, by GNU tar and gzip -n, Info-ZIP's zip -X, or
# Debian's dpkg-deb.
set(epoch $ENV{SOURCE_DATE_EPOCH})
set(top ${CPACK_TEMPORARY_DIRECTORY})
cmake_path(GET top PARENT_PATH staging)
cmake_path(GET top FILENAME topName)

function(run)
    execute_process(${ARGN} WORKING_DIRECTORY ${staging} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "making ${package} again failed: ${ARGN}")
    endif()
endfunction()

# Modes as install() gives them whatever the umask, and every time the source's date.
function(settle root)
    run(COMMAND chmod -R u+rwX,go=rX ${root})
    run(COMMAND find ${root} -exec touch -h -d @${epoch} {} +)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.tar\\.gz$")
        find_program(TAR_PROGRAM tar REQUIRED)
        find_program(GZIP_PROGRAM gzip REQUIRED)
        settle(${topName})
        run(COMMAND ${TAR_PROGRAM} --sort=name --format=gnu --mtime=@${epoch} --owner=0 --group=0
                    --numeric-owner -cf - ${topName}
            COMMAND ${GZIP_PROGRAM} -9n OUTPUT_FILE ${package})
    elseif(package MATCHES "\\.zip$")
        find_program(ZIP_PROGRAM zip REQUIRED)
        settle(${topName})
        file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${staging} ${top}/*)
        list(SORT files)
        string(JOIN "\n" list ${files})
        file(WRITE ${staging}/zip-list.txt "${list}\n")
        file(REMOVE ${package})
        run(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -X -D -q ${package} -@
            INPUT_FILE ${staging}/zip-list.txt)
    elseif(package MATCHES "\\.deb$")
        find_program(DPKG_DEB_PROGRAM dpkg-deb REQUIRED)
        # The package's files beside its control files, as dpkg-deb builds from them.
        set(root ${staging}/deb-root)
        file(REMOVE_RECURSE ${root})
        file(MAKE_DIRECTORY ${root}/DEBIAN)
        file(RENAME ${top}/usr ${root}/usr)
        run(COMMAND ${DPKG_DEB_PROGRAM} --control ${package} ${root}/DEBIAN)
        # As dpkg-gencontrol counts it: each file's size in KiB, rounded up; 1 for each folder.
        file(GLOB_RECURSE files LIST_DIRECTORIES true ${root}/usr/*)
        set(size 1)
        foreach(file IN LISTS files ITEMS ${root}/usr)
            if(IS_DIRECTORY ${file})
                math(EXPR size "${size} + 1")
            else()
                file(SIZE ${file} bytes)
                math(EXPR size "${size} + (${bytes} + 1023) / 1024")
            endif()
        endforeach()
        file(READ ${root}/DEBIAN/control control)
        string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control
                             "${control}")
        file(WRITE ${root}/DEBIAN/control "${control}")
        settle(${root})
        run(COMMAND ${DPKG_DEB_PROGRAM} --root-owner-group -Zgzip -z9 --build ${root} ${package}
            OUTPUT_QUIET)
    endif()
endforeach()
