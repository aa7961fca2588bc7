# The libraries the tool's pictures go through, as five targets:
#   sovrelin_deflate  libdeflate, which deflates the indexed PNG files;
#   sovrelin_jpeg     libjpeg-turbo, which decodes JPEG pictures;
#   sovrelin_png      libspng, which decodes PNG pictures;
#   sovrelin_gif      giflib, which decodes GIF pictures;
#   sovrelin_lcms     LittleCMS, which applies their colour profiles.
# A Linux build takes Debian's packages (libdeflate-dev, libjpeg62-turbo-dev,
# libspng-dev, libgif-dev, liblcms2-dev).
# Debian packages neither for MinGW, so the Windows build compiles the same
# versions from Debian's source packages (library-sources.cmake) and links
# them in: sovrelin-tool.exe needs no DLL beside it.

if(NOT MINGW)
    find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
    find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
    add_library(sovrelin_deflate INTERFACE)
    target_include_directories(sovrelin_deflate SYSTEM INTERFACE ${LIBDEFLATE_INCLUDE_DIR})
    target_link_libraries(sovrelin_deflate INTERFACE ${LIBDEFLATE_LIBRARY})
    find_package(JPEG REQUIRED)
    add_library(sovrelin_jpeg INTERFACE)
    target_link_libraries(sovrelin_jpeg INTERFACE JPEG::JPEG)
    find_path(SPNG_INCLUDE_DIR spng.h REQUIRED)
    find_library(SPNG_LIBRARY spng REQUIRED)
    add_library(sovrelin_png INTERFACE)
    target_include_directories(sovrelin_png SYSTEM INTERFACE ${SPNG_INCLUDE_DIR})
    target_link_libraries(sovrelin_png INTERFACE ${SPNG_LIBRARY})
    find_package(GIF 5 REQUIRED)
    add_library(sovrelin_gif INTERFACE)
    target_link_libraries(sovrelin_gif INTERFACE GIF::GIF)
    find_path(LCMS2_INCLUDE_DIR lcms2.h REQUIRED)
    find_library(LCMS2_LIBRARY lcms2 REQUIRED)
    add_library(sovrelin_lcms INTERFACE)
    target_include_directories(sovrelin_lcms SYSTEM INTERFACE ${LCMS2_INCLUDE_DIR})
    target_link_libraries(sovrelin_lcms INTERFACE ${LCMS2_LIBRARY})
    return()
endif()

enable_language(C)
include(cmake/library-sources.cmake)
sovrelin_library_sources()

# This version has no CMake build of its own; the library is a few C files.
file(GLOB libdeflate_sources ${sovrelin_source_libdeflate}/lib/*.c ${sovrelin_source_libdeflate}/lib/x86/*.c)
add_library(sovrelin_deflate STATIC ${libdeflate_sources})
set_target_properties(sovrelin_deflate PROPERTIES LINKER_LANGUAGE C C_STANDARD 99)
target_compile_options(sovrelin_deflate PRIVATE -O2)
target_include_directories(sovrelin_deflate SYSTEM PUBLIC ${sovrelin_source_libdeflate})

include(ExternalProject)
# Its SIMD code needs nasm; without it the library is built in plain C,
# which decodes the same pixels, only more slowly.
find_program(NASM nasm)
if(NASM)
    set(jpeg_simd ON)
else()
    set(jpeg_simd OFF)
endif()
ExternalProject_Add(libjpeg_turbo
    SOURCE_DIR ${sovrelin_source_libjpeg_turbo}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF
               -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
               -DWITH_TURBOJPEG=OFF -DWITH_SIMD=${jpeg_simd} -DCMAKE_ASM_NASM_COMPILER=${NASM}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target jpeg-static
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS <BINARY_DIR>/libjpeg.a
)
ExternalProject_Get_Property(libjpeg_turbo SOURCE_DIR BINARY_DIR)
add_library(sovrelin_jpeg_static STATIC IMPORTED)
set_target_properties(sovrelin_jpeg_static PROPERTIES IMPORTED_LOCATION ${BINARY_DIR}/libjpeg.a)
add_dependencies(sovrelin_jpeg_static libjpeg_turbo)
add_library(sovrelin_jpeg INTERFACE)
# jconfig.h is made in the build folder, the other headers are the tarball's.
target_include_directories(sovrelin_jpeg SYSTEM INTERFACE ${SOURCE_DIR} ${BINARY_DIR})
target_link_libraries(sovrelin_jpeg INTERFACE sovrelin_jpeg_static)

# libspng is one C file over zlib, here MinGW's static one.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
add_library(sovrelin_png STATIC ${sovrelin_source_libspng}/spng/spng.c)
set_target_properties(sovrelin_png PROPERTIES LINKER_LANGUAGE C C_STANDARD 99)
target_compile_definitions(sovrelin_png PUBLIC SPNG_STATIC)
target_compile_options(sovrelin_png PRIVATE -O2)
target_include_directories(sovrelin_png SYSTEM PUBLIC ${sovrelin_source_libspng}/spng)
target_link_libraries(sovrelin_png PUBLIC ZLIB::ZLIB)

# giflib's decoder and what it calls, without the encoder and the utilities.
add_library(sovrelin_gif STATIC ${sovrelin_source_giflib}/dgif_lib.c ${sovrelin_source_giflib}/gif_err.c
    ${sovrelin_source_giflib}/gifalloc.c ${sovrelin_source_giflib}/openbsd-reallocarray.c)
set_target_properties(sovrelin_gif PROPERTIES LINKER_LANGUAGE C C_STANDARD 99)
target_compile_options(sovrelin_gif PRIVATE -O2 -w)
target_include_directories(sovrelin_gif SYSTEM PUBLIC ${sovrelin_source_giflib})

# LittleCMS is C files over its own headers; CMS_NO_REGISTER_KEYWORD keeps
# its C89 register hints out of a C99 build.
file(GLOB lcms_sources ${sovrelin_source_lcms2}/src/*.c)
add_library(sovrelin_lcms STATIC ${lcms_sources})
set_target_properties(sovrelin_lcms PROPERTIES LINKER_LANGUAGE C C_STANDARD 99)
target_compile_definitions(sovrelin_lcms PUBLIC CMS_NO_REGISTER_KEYWORD)
target_compile_options(sovrelin_lcms PRIVATE -O2 -w)
target_include_directories(sovrelin_lcms SYSTEM PUBLIC ${sovrelin_source_lcms2}/include)

# Their licences go with the Windows programs, which hold the libraries.
foreach(licence "${sovrelin_source_libdeflate}/COPYING|libdeflate.txt"
                "${SOURCE_DIR}/LICENSE.md|libjpeg-turbo.txt"
                "${SOURCE_DIR}/README.ijg|libjpeg-turbo-ijg.txt"
                "${sovrelin_source_libspng}/LICENSE|libspng.txt"
                "${sovrelin_source_giflib}/COPYING|giflib.txt"
                "${sovrelin_source_lcms2}/COPYING|lcms2.txt")
    string(REPLACE "|" ";" licence "${licence}")
    list(GET licence 0 source)
    list(GET licence 1 name)
    sovrelin_windows_text(${source} ${name})
    install(FILES ${sovrelin_windows_text_file} DESTINATION licences)
endforeach()
