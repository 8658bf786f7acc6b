# Read by CPack before each package it makes. Every timestamp CPack writes into a package is then
# SOURCE_DATE_EPOCH: the time of the last commit, or the release's date outside a git checkout,
# so that two builds of one commit give the same packages whenever and wherever they are made.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C "${CPACK_D88CUT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
        set(epoch ${CPACK_D88CUT_RELEASE_EPOCH})
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
