# Real PE files with and without a version resource, built with the MinGW-w64
# cross toolchain, for the file version tests of both OS layers. The cases and
# their expected versions are listed in tests/os/file_version_cases.h.
#
# orva_add_pe_fixtures(<target> <folder>) adds a custom target <target> that
# writes the fixture set into <folder> (a folder of the build tree).

find_program(ORVA_MINGW64_GCC x86_64-w64-mingw32-gcc)
find_program(ORVA_MINGW64_WINDRES x86_64-w64-mingw32-windres)
find_program(ORVA_MINGW32_GCC i686-w64-mingw32-gcc)
find_program(ORVA_MINGW32_WINDRES i686-w64-mingw32-windres)

function(_orva_pe_version_rc file major minor release build)
  file(WRITE ${file} "\
1 VERSIONINFO
FILEVERSION ${major},${minor},${release},${build}
PRODUCTVERSION 9,8,7,6
FILEOS 0x40004
FILETYPE 0x1
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"040904b0\"
    BEGIN
      VALUE \"FileVersion\", \"${major}.${minor}.${release}.${build}\"
      VALUE \"ProductVersion\", \"9.8.7.6\"
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x409, 1200
  END
END
")
endfunction()

function(orva_add_pe_fixtures target folder)
  foreach(tool ORVA_MINGW64_GCC ORVA_MINGW64_WINDRES ORVA_MINGW32_GCC ORVA_MINGW32_WINDRES)
    if(NOT ${tool})
      message(FATAL_ERROR "PE fixtures need the MinGW-w64 cross toolchains (x86_64 and i686); "
                          "run scripts/install-deps")
    endif()
  endforeach()

  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_src)
  file(MAKE_DIRECTORY ${src})
  file(WRITE ${src}/main.c "int main(void) { return 0; }\n")
  file(WRITE ${src}/library.c "int orva_fixture(void) { return 1; }\n")
  file(WRITE ${src}/strings.rc "STRINGTABLE\nBEGIN\n  1, \"no version here\"\nEND\n")
  _orva_pe_version_rc(${src}/v10.rc 10 0 19041 1)
  _orva_pe_version_rc(${src}/v3.rc 3 1 5 0)
  _orva_pe_version_rc(${src}/v65535.rc 65535 0 7 65534)

  set(out ${folder})
  set(cut ${PROJECT_SOURCE_DIR}/cmake/pe_fixture_cut.cmake)
  add_custom_command(
    OUTPUT ${out}/version_10_0_19041_1.exe ${out}/version_3_1_5_0_x86.exe
           ${out}/version_65535_0_7_65534.dll ${out}/no_version_resource.exe
           ${out}/plain_text.txt ${out}/truncated_headers.exe ${out}/truncated_resources.exe
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    # 64-bit executable (PE32+)
    COMMAND ${ORVA_MINGW64_WINDRES} ${src}/v10.rc -O coff -o ${src}/v10.o
    COMMAND ${ORVA_MINGW64_GCC} -s -o ${out}/version_10_0_19041_1.exe ${src}/main.c ${src}/v10.o
    # 32-bit executable (PE32)
    COMMAND ${ORVA_MINGW32_WINDRES} ${src}/v3.rc -O coff -o ${src}/v3.o
    COMMAND ${ORVA_MINGW32_GCC} -s -o ${out}/version_3_1_5_0_x86.exe ${src}/main.c ${src}/v3.o
    # 64-bit library with the largest numbers
    COMMAND ${ORVA_MINGW64_WINDRES} ${src}/v65535.rc -O coff -o ${src}/v65535.o
    COMMAND ${ORVA_MINGW64_GCC} -s -shared -o ${out}/version_65535_0_7_65534.dll
            ${src}/library.c ${src}/v65535.o
    # resources, but none of them a version
    COMMAND ${ORVA_MINGW64_WINDRES} ${src}/strings.rc -O coff -o ${src}/strings.o
    COMMAND ${ORVA_MINGW64_GCC} -s -o ${out}/no_version_resource.exe ${src}/main.c ${src}/strings.o
    COMMAND ${CMAKE_COMMAND} -E copy ${src}/v10.rc ${out}/plain_text.txt
    # cut copies: only the first 1 KiB (headers), and one that ends inside the
    # fixed file information
    COMMAND ${CMAKE_COMMAND} -DIN=${out}/version_10_0_19041_1.exe
            -DOUT=${out}/truncated_headers.exe -DKEEP=1024 -P ${cut}
    COMMAND ${CMAKE_COMMAND} -DIN=${out}/version_10_0_19041_1.exe
            -DOUT=${out}/truncated_resources.exe -DKEEP=INSIDE_VERSION -P ${cut}
    DEPENDS ${cut}
    COMMENT "Building PE fixtures in ${out}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${out}/version_10_0_19041_1.exe)
endfunction()
