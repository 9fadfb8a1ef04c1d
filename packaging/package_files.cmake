# The files the installation adds to the build's own: the manual pages and the Debian
# changelog compressed as Debian wants them (gzip -9n: no name, no time stamp, so the same
# sources give the same bytes), and the README and the pages of docs/ with every relative link
# to a file the installation does not hold turned into plain text. Sets TREVIK_MAN_PAGES,
# TREVIK_CHANGELOG, TREVIK_DOC_README and TREVIK_DOC_PAGES for the install() rules.

set(package_dir ${CMAKE_BINARY_DIR}/package)
set(package_outputs)

file(GLOB man_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.1)
set(TREVIK_MAN_PAGES)
foreach(source ${man_sources})
    get_filename_component(name ${source} NAME)
    set(page ${package_dir}/man/${name}.gz)
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${package_dir}/man/${name}
        COMMAND gzip -9nf ${package_dir}/man/${name}
        DEPENDS ${source}
        COMMENT "Compressing the manual page ${name}"
        VERBATIM)
    list(APPEND TREVIK_MAN_PAGES ${page})
endforeach()

# The changelog's entries name the package's maintainer.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${package_dir}/changelog @ONLY)
set(TREVIK_CHANGELOG ${package_dir}/changelog.gz)
add_custom_command(OUTPUT ${TREVIK_CHANGELOG}
    COMMAND gzip -9nkf ${package_dir}/changelog
    DEPENDS ${package_dir}/changelog
    COMMENT "Compressing the Debian changelog"
    VERBATIM)

file(GLOB doc_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
set(TREVIK_DOC_README ${package_dir}/doc/README.md)
set(TREVIK_DOC_PAGES)
foreach(source ${CMAKE_SOURCE_DIR}/README.md ${doc_sources})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    set(page ${package_dir}/doc/${relative})
    add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DSOURCE=${relative}
            -DOUTPUT=${page} -P ${CMAKE_SOURCE_DIR}/packaging/doc_links.cmake
        DEPENDS ${source} ${CMAKE_SOURCE_DIR}/packaging/doc_links.cmake
        COMMENT "Checking the links of ${relative} for the installed docs"
        VERBATIM)
    if(NOT relative STREQUAL "README.md")
        list(APPEND TREVIK_DOC_PAGES ${page})
    endif()
endforeach()

add_custom_target(trevik_package_files ALL
    DEPENDS ${TREVIK_MAN_PAGES} ${TREVIK_CHANGELOG} ${TREVIK_DOC_README} ${TREVIK_DOC_PAGES})
