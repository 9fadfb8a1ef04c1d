# cmake -DROOT=<source tree> -DSOURCE=<page, relative to ROOT> -DOUTPUT=<file> -P doc_links.cmake
#
# Copies a Markdown page of the source tree for the installed docs. The installation keeps the
# README and docs/ in their relative places, so a relative link into them still resolves; a
# link to any other file of the source tree (which the installation does not hold) becomes its
# text with the path it named, so that no link of the installed page points at nothing.

cmake_minimum_required(VERSION 3.25)

# The files of the source tree that are installed with the docs, by their relative paths.
set(installed "^(README\\.md|docs/[^/]+\\.md|docs/report\\.schema\\.json|docs/screens/[^/]+)$")

file(READ ${ROOT}/${SOURCE} rest)
get_filename_component(source_dir ${ROOT}/${SOURCE} DIRECTORY)
set(result "")
while(TRUE)
    string(REGEX MATCH "!?\\[[^]]*\\]\\([^)]*\\)" link "${rest}")
    if(link STREQUAL "")
        break()
    endif()
    string(FIND "${rest}" "${link}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(LENGTH "${link}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(APPEND result "${before}")

    string(REGEX REPLACE "^!?\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" text "${link}")
    string(REGEX REPLACE "^!?\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
    string(REGEX REPLACE "#.*$" "" path "${target}")
    if(path STREQUAL "" OR path MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
        # An anchor of the page itself, or an address.
        string(APPEND result "${link}")
        continue()
    endif()
    get_filename_component(resolved ${path} ABSOLUTE BASE_DIR ${source_dir})
    file(RELATIVE_PATH relative ${ROOT} ${resolved})
    if(relative MATCHES "${installed}" OR NOT EXISTS ${resolved})
        # Installed, or broken in the source tree already: kept, for the check of the
        # installation to find the broken one.
        string(APPEND result "${link}")
    elseif(text STREQUAL path)
        string(APPEND result "${text} in the source tree")
    else()
        string(APPEND result "${text} (${relative} in the source tree)")
    endif()
endwhile()
string(APPEND result "${rest}")
file(WRITE ${OUTPUT} "${result}")
