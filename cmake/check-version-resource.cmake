# Fails unless PROGRAM carries the version resource Explorer shows: the fixed version numbers and
# the product name, file description and version strings.
# cmake -DPROGRAM=... -DVERSION=1.2.3 -DDESCRIPTION=... -P check-version-resource.cmake
file(READ ${PROGRAM} bytes HEX)

# The hex digits of a 32-bit number as it is stored, least significant byte first.
function(le32 value out)
    math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" value "${value}")
    string(LENGTH "${value}" length)
    math(EXPR pad "8 - ${length}")
    string(REPEAT "0" ${pad} zeros)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" value "${zeros}${value}")
    string(TOLOWER "${value}" value)
    set(${out} ${value} PARENT_SCOPE)
endfunction()

# The hex digits of an ASCII text in UTF-16LE, with its terminating NUL.
function(utf16 text out)
    string(HEX "${text}" hex)
    string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
    set(${out} "${hex}0000" PARENT_SCOPE)
endfunction()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
math(EXPR high "(${major} << 16) | ${minor}")
math(EXPR low "${patch} << 16")
le32(0xFEEF04BD signature)
le32(${high} versionHigh)
le32(${low} versionLow)
# VS_FIXEDFILEINFO: signature, structure version, file version, product version.
if(NOT bytes MATCHES "${signature}........${versionHigh}${versionLow}${versionHigh}${versionLow}")
    message(FATAL_ERROR "${PROGRAM} has no fixed version ${VERSION} in a version resource")
endif()

foreach(pair "ProductName=d88cut" "FileDescription=${DESCRIPTION}" "FileVersion=${VERSION}"
             "ProductVersion=${VERSION}" "OriginalFilename=d88cut.exe")
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} key)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${pair}" ${at} -1 value)
    utf16("${key}" keyHex)
    utf16("${value}" valueHex)
    # The value follows its key, aligned to 32 bits.
    if(NOT bytes MATCHES "${keyHex}(0000)?${valueHex}")
        message(FATAL_ERROR "${PROGRAM}'s version resource lacks ${key} \"${value}\"")
    endif()
    message(STATUS "${key}: ${value}")
endforeach()
