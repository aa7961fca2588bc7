# The sources of the libraries the Windows build compiles in, from Debian's
# source packages, by name, through apt. Each row pins a package's upstream
# version and its upstream tarball's SHA-256; whatever Debian revision the
# signed index offers is taken, so that Debian's later fixes arrive, and
# dpkg-source applies Debian's own patches: the Windows build compiles the
# same code as the Linux package it matches.
#
# The packages are fetched once into one cache folder for every build folder
# of the checkout, or taken from SOVRELIN_LIBRARY_SOURCES with no network.

# package | upstream version | SHA-256 of its upstream tarball
set(sovrelin_library_source_table
    "libdeflate|1.14|89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac"
    "libjpeg-turbo|2.1.5|254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c"
    "libspng|0.7.3|a50cadbe808ffda1a7fab17d145f52a23b163f34b3eb3696c7ecb5a52340fc1d"
    "giflib|5.2.1|31da5562f44c5f15d63340a09a4fd62b48c45620cd302f77a6d9acf0077879bd"
    "lcms2|2.14|28474ea6f6591c4d4cee972123587001a4e6e353412a41b3e9e82219818d5740"
)

set(SOVRELIN_SOURCE_CACHE "${PROJECT_SOURCE_DIR}/build/_sources" CACHE PATH
    "Where the Windows build keeps the library sources it fetched, for every build folder")
set(SOVRELIN_LIBRARY_SOURCES "" CACHE PATH
    "A folder of Debian source packages (.dsc, .orig.tar.*, .debian.tar.*) to build from with no network")
option(SOVRELIN_REFRESH_SOURCES "Fetch the library sources again at the next configure" OFF)

find_program(DPKG_SOURCE dpkg-source)
find_program(APT_GET apt-get)

function(sovrelin_row row package_var version_var sha_var)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 package)
    list(GET fields 1 version)
    list(GET fields 2 sha)
    set(${package_var} ${package} PARENT_SCOPE)
    set(${version_var} ${version} PARENT_SCOPE)
    set(${sha_var} ${sha} PARENT_SCOPE)
endfunction()

# The libraries as a user reads them: "libdeflate 1.14 and libjpeg-turbo 2.1.5".
function(sovrelin_library_list out_var names_var)
    set(items)
    set(names)
    foreach(row ${sovrelin_library_source_table})
        sovrelin_row("${row}" package version sha)
        list(APPEND items "${package} ${version}")
        list(APPEND names ${package})
    endforeach()
    list(POP_BACK items last)
    list(JOIN items ", " text)
    if(text)
        set(text "${text} and ${last}")
    else()
        set(text "${last}")
    endif()
    list(JOIN names " " names)
    set(${out_var} "${text}" PARENT_SCOPE)
    set(${names_var} "${names}" PARENT_SCOPE)
endfunction()

# Unpacks PACKAGE's source package from FOLDER into the cache, after checking
# its upstream tarball against the pinned SHA-256, and sets FOUND_VAR; false
# when the folder holds none. A folder that holds only another upstream
# version is refused by name.
function(sovrelin_unpack_source folder package version sha destination found_var)
    set(${found_var} FALSE PARENT_SCOPE)
    file(GLOB dscs "${folder}/${package}_${version}-*.dsc")
    if(NOT dscs)
        file(GLOB others "${folder}/${package}_*.dsc")
        if(others)
            list(GET others 0 other)
            get_filename_component(other ${other} NAME)
            message(FATAL_ERROR "${folder} holds ${other}, but the Windows build is pinned to ${package} "
                "${version}: another upstream version is refused.")
        endif()
        return()
    endif()
    # The highest Debian revision, when the folder holds several.
    list(GET dscs 0 dsc)
    foreach(other ${dscs})
        string(REGEX REPLACE ".*_([^_]*)\\.dsc$" "\\1" other_version "${other}")
        string(REGEX REPLACE ".*_([^_]*)\\.dsc$" "\\1" best_version "${dsc}")
        execute_process(COMMAND dpkg --compare-versions ${other_version} gt ${best_version} RESULT_VARIABLE newer)
        if(newer EQUAL 0)
            set(dsc ${other})
        endif()
    endforeach()
    file(GLOB tarballs "${folder}/${package}_${version}.orig.tar.*")
    list(FILTER tarballs EXCLUDE REGEX "\\.asc$")
    if(NOT tarballs)
        get_filename_component(dsc_name ${dsc} NAME)
        message(FATAL_ERROR "${folder} holds ${dsc_name} but not its upstream tarball ${package}_${version}.orig.tar.*")
    endif()
    list(GET tarballs 0 tarball)
    file(SHA256 ${tarball} actual)
    if(NOT actual STREQUAL sha)
        get_filename_component(tarball_name ${tarball} NAME)
        message(FATAL_ERROR "${tarball_name} is not the pinned ${package} ${version}: its SHA-256 is ${actual}, "
            "where the Windows build expects ${sha}. It is refused.")
    endif()
    if(NOT DPKG_SOURCE)
        message(FATAL_ERROR "The Windows build unpacks Debian's source packages with dpkg-source: "
            "install dpkg-dev.")
    endif()
    set(staging "${destination}.partial")
    file(REMOVE_RECURSE "${staging}" "${destination}")
    get_filename_component(parent "${destination}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    # dpkg-source checks the other files against the .dsc and applies
    # Debian's patches. The .dsc's own signature is not asked for: apt has
    # checked the file against the signed index, and a folder the user names
    # is trusted to hold what they meant.
    execute_process(COMMAND ${DPKG_SOURCE} --no-copy --require-strong-checksums -x ${dsc} ${staging}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-source could not unpack ${dsc}:\n${output}")
    endif()
    file(RENAME "${staging}" "${destination}")
    file(WRITE "${destination}/.sovrelin-unpacked" "${sha}\n")
    set(${found_var} TRUE PARENT_SCOPE)
endfunction()

# Stops the configure: the sources could be had neither way.
function(sovrelin_no_sources reason)
    sovrelin_library_list(libraries names)
    message(FATAL_ERROR "The Windows build compiles ${libraries} from Debian's source packages, and apt could "
        "not fetch them (${reason}). Run with network access, or give -DSOVRELIN_LIBRARY_SOURCES=DIR with their "
        "source packages (apt-get source --download-only ${names}).")
endfunction()

# Sets sovrelin_source_<package> (with - as _) to each library's unpacked tree.
function(sovrelin_library_sources)
    set(cache "${SOVRELIN_SOURCE_CACHE}")
    if(SOVRELIN_REFRESH_SOURCES)
        file(REMOVE_RECURSE "${cache}")
        set(SOVRELIN_REFRESH_SOURCES OFF CACHE BOOL "Fetch the library sources again at the next configure" FORCE)
    endif()
    set(missing)
    foreach(row ${sovrelin_library_source_table})
        sovrelin_row("${row}" package version sha)
        set(tree "${cache}/unpacked/${package}-${version}")
        set(stamp "")
        if(EXISTS "${tree}/.sovrelin-unpacked")
            file(READ "${tree}/.sovrelin-unpacked" stamp)
            string(STRIP "${stamp}" stamp)
        endif()
        if(NOT stamp STREQUAL sha)
            list(APPEND missing "${row}")
        endif()
    endforeach()

    if(missing)
        if(SOVRELIN_LIBRARY_SOURCES)
            get_filename_component(folder "${SOVRELIN_LIBRARY_SOURCES}" ABSOLUTE)
        else()
            set(folder "${cache}/downloads")
            set(packages)
            foreach(row ${missing})
                sovrelin_row("${row}" package version sha)
                list(APPEND packages ${package})
            endforeach()
            if(NOT APT_GET)
                sovrelin_no_sources("apt-get is not installed")
            endif()
            list(JOIN packages " " shown)
            message(STATUS "Fetching the source packages ${shown} through apt")
            execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/fetch-library-sources.sh ${cache} ${folder}
                    ${packages}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE reason ERROR_STRIP_TRAILING_WHITESPACE)
            if(NOT status EQUAL 0)
                sovrelin_no_sources("${reason}")
            endif()
        endif()
        foreach(row ${missing})
            sovrelin_row("${row}" package version sha)
            sovrelin_unpack_source("${folder}" ${package} ${version} ${sha} "${cache}/unpacked/${package}-${version}"
                found)
            if(found)
                continue()
            endif()
            if(SOVRELIN_LIBRARY_SOURCES)
                message(FATAL_ERROR "SOVRELIN_LIBRARY_SOURCES names ${folder}, which holds no source package "
                    "${package} ${version} (${package}_${version}-*.dsc with its tarballs). Get it with "
                    "apt-get source --download-only ${package}.")
            endif()
            sovrelin_no_sources("apt fetched no ${package}_${version}-*.dsc")
        endforeach()
    endif()

    foreach(row ${sovrelin_library_source_table})
        sovrelin_row("${row}" package version sha)
        string(REPLACE "-" "_" name ${package})
        set(sovrelin_source_${name} "${cache}/unpacked/${package}-${version}" PARENT_SCOPE)
    endforeach()
endfunction()
