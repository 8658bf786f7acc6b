# Warnings every target of the project builds with; errors only when D88CUT_WERROR is on.
option(D88CUT_WERROR "Treat compiler warnings as errors" OFF)

function(d88cut_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${D88CUT_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Wpedantic -Wshadow -Wconversion
            $<$<BOOL:${D88CUT_WERROR}>:-Werror>)
    endif()
endfunction()

# The reader and the tool throw nothing and use no run-time type information.
function(d88cut_plain_code target)
    if(NOT MSVC)
        target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    endif()
endfunction()
