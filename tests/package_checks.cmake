# The packages CPack made, checked as a user installs them; the package workflows run these
# after their package step.
enable_testing()
include(${PROJECT_SOURCE_DIR}/cmake/wine_prefix.cmake)
set(D88CUT_PACKAGE_TEST bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh)
set(D88CUT_PACKAGE_RUNS $<TARGET_FILE:make_sample_disk> $<TARGET_FILE:d88cut>)
set(D88CUT_REPACKAGE_TEST bash ${CMAKE_CURRENT_LIST_DIR}/repackage_test.sh ${CMAKE_CPACK_COMMAND})

if(WIN32)
    add_test(NAME zip_package
             COMMAND ${D88CUT_PACKAGE_TEST} zip ${D88CUT_PACKAGE_FILE_NAME}.zip ${PROJECT_VERSION}
                     ${D88CUT_PACKAGE_RUNS} ${WINE_PROGRAM})
    set_tests_properties(zip_package PROPERTIES FIXTURES_REQUIRED wine_prefix)
    add_test(NAME zip_is_reproducible
             COMMAND ${D88CUT_REPACKAGE_TEST} ${D88CUT_PACKAGE_FILE_NAME}.zip)
else()
    find_program(DPKG_PROGRAM dpkg REQUIRED)
    find_program(LINTIAN_PROGRAM lintian REQUIRED)
    execute_process(COMMAND ${DPKG_PROGRAM} --print-architecture
                    OUTPUT_VARIABLE D88CUT_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(D88CUT_DEB d88cut_${PROJECT_VERSION}_${D88CUT_DEB_ARCHITECTURE}.deb)
    add_test(NAME deb_package
             COMMAND ${D88CUT_PACKAGE_TEST} deb ${D88CUT_DEB} ${PROJECT_VERSION}
                     ${D88CUT_PACKAGE_RUNS})
    # Debian's own checks of a package; every tag it finds is shown, errors fail, and so does the
    # loss of the protections every Debian package has.
    add_test(NAME deb_lintian
             COMMAND ${LINTIAN_PROGRAM} --fail-on error --display-info --pedantic ${D88CUT_DEB})
    set_tests_properties(deb_lintian PROPERTIES FAIL_REGULAR_EXPRESSION
                         "hardening-no-bindnow|hardening-no-fortify-functions")
    add_test(NAME tgz_package
             COMMAND ${D88CUT_PACKAGE_TEST} tgz ${D88CUT_PACKAGE_FILE_NAME}.tar.gz
                     ${PROJECT_VERSION} ${D88CUT_PACKAGE_RUNS})
    add_test(NAME packages_are_reproducible
             COMMAND ${D88CUT_REPACKAGE_TEST} ${D88CUT_DEB} ${D88CUT_PACKAGE_FILE_NAME}.tar.gz)
endif()
