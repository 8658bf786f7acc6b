# What `cmake --install` puts where, and the packages CPack makes of exactly that: a .deb and a
# tarball on Linux, a zip on Windows.
set(D88CUT_MAINTAINER "d88cut developers <d88cut@example.org>"
    CACHE STRING "The maintainer line of the Debian package and its changelog")

if(WIN32)
    # A folder to unzip anywhere: the program, a README and the licence, which Notepad shows.
    configure_file(packaging/README-windows.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(TARGETS d88cut RUNTIME DESTINATION .)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
            DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
else()
    # Debian wants its man page and changelog compressed as gzip -9n does.
    find_program(GZIP_PROGRAM gzip REQUIRED)
    configure_file(d88cut.1.in d88cut.1 @ONLY)
    configure_file(packaging/changelog.in changelog @ONLY)
    add_custom_command(
        OUTPUT d88cut.1.gz changelog.gz
        COMMAND ${GZIP_PROGRAM} -9nkf d88cut.1 changelog
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/d88cut.1 ${CMAKE_CURRENT_BINARY_DIR}/changelog
        COMMENT "Compressing the man page and the changelog")
    add_custom_target(documentation ALL DEPENDS d88cut.1.gz changelog.gz)

    install(TARGETS d88cut RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/d88cut.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})

    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${D88CUT_MAINTAINER})
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # dpkg-shlibdeps names the C library the program was linked against.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_PACKAGE_NAME d88cut)
set(CPACK_PACKAGE_VENDOR "d88cut developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cut the files out of a floppy dump (D88, FDI, DIM, NFD, IMD, SCP, KryoFlux, HFE)")
# Lines of fewer than 80 characters, as a Debian control file wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "d88cut reads a dump of one particular double-sided floppy disk (77"
       "cylinders, 8 sectors of 1024 bytes a track) and writes the files stored on"
       "it into the current directory: PROG, DATA and EFFECT from fixed places on"
       "the disk, and MUS01 to MUS30, the thirty pieces of its MUS bank, split by"
       "the bank's directory. The dump may be any image of a D88 file, or a"
       "headerless, FDI, DIM, NFD r0 or ImageDisk image, told apart by its content,"
       "or the flux a flux reader dumped it as: an SCP or HFE file, or a KryoFlux"
       "stream set, which d88cut decodes itself, judging every sector by its own"
       "CRC over every revolution."
       ""
       "Damaged dumps give what can be read: a file whose first sector is missing is"
       "skipped, a file read only in part still comes out at its full length, and"
       "standard error names, by sector, every byte that is not a clean read, and"
       "why. Several dumps of one worn disk are cut as one, each sector from a dump"
       "that read it cleanly."
       ""
       "With -o FILE it also writes the whole disk, every track of every dump"
       "merged, as a D88, headerless, FDI, ImageDisk or HFE image as FILE's"
       "extension names, read back before it takes FILE's place (-o - writes a D88"
       "to standard output); --map draws which sector could be read how, where.")
# Kept apart: including CPack leaves CPACK_PACKAGE_FILE_NAME set to the source package's name.
set(D88CUT_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${D88CUT_PACKAGE_FILE_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Byte-identical packages from every build of one commit.
set(CPACK_D88CUT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_D88CUT_RELEASE_EPOCH 1797897600)  # 2026-12-22, the date in the changelog
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-source-date.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack-reproducible.cmake)
include(CPack)
