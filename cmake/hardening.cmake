# The protections dpkg-buildflags gives every Debian package, for the program, which parses files
# from anywhere: fortified C library calls, a stack protector, and relocations made read-only and
# bound at start. Each is taken only where the compiler and linker take it.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

option(D88CUT_HARDEN "Build the program with fortified calls, a stack protector and full RELRO"
       ON)

set(D88CUT_HARDENING_COMPILE)
set(D88CUT_HARDENING_LINK)
if(D88CUT_HARDEN AND NOT MSVC)
    # Fortification needs optimisation; a Debug build would only be warned about it.
    list(APPEND D88CUT_HARDENING_COMPILE
         $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    check_cxx_compiler_flag(-fstack-protector-strong D88CUT_HAS_STACK_PROTECTOR)
    if(D88CUT_HAS_STACK_PROTECTOR)
        list(APPEND D88CUT_HARDENING_COMPILE -fstack-protector-strong)
        # At link time it brings in the protector's library where the C library lacks one
        # (MinGW-w64's libssp, linked statically).
        list(APPEND D88CUT_HARDENING_LINK -fstack-protector-strong)
    endif()
    foreach(flag relro now)
        check_linker_flag(CXX -Wl,-z,${flag} D88CUT_LINKER_Z_${flag})
        if(D88CUT_LINKER_Z_${flag})
            list(APPEND D88CUT_HARDENING_LINK -Wl,-z,${flag})
        endif()
    endforeach()
endif()

# For the program and the libraries it is made of; whatever links them is hardened alike.
function(d88cut_hardening target)
    target_compile_options(${target} PRIVATE ${D88CUT_HARDENING_COMPILE})
    target_link_options(${target} PUBLIC ${D88CUT_HARDENING_LINK})
endfunction()
