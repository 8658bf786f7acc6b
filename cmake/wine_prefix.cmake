# Wine makes its prefix on first use, and Wine processes started side by side on a prefix that
# is not there yet race to make it: the test wine_prefix makes it before any test that requires
# the fixture of that name runs.
include_guard(GLOBAL)
if(CMAKE_CROSSCOMPILING AND WIN32 AND WINE_PROGRAM)
    find_program(WINEBOOT_PROGRAM wineboot REQUIRED)
    add_test(NAME wine_prefix COMMAND ${WINEBOOT_PROGRAM} --init)
    set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix)
endif()
