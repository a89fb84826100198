# Run by CPack after it has installed the files into its staging directory and before it builds
# the package. Debian policy wants the manual page compressed and a changelog beside the
# copyright, both with gzip -9n (-n: no name or time stamp, so the bytes are reproducible).
find_program(PLOVRIX_GZIP gzip REQUIRED)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

function(gzip_into source target)
  execute_process(COMMAND "${PLOVRIX_GZIP}" -9n -c "${source}" OUTPUT_FILE "${target}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${status}")
  endif()
endfunction()

set(manual "${root}/${CPACK_PLOVRIX_MANDIR}/man1/plovrix.1")
gzip_into("${manual}" "${manual}.gz")
file(REMOVE "${manual}")
gzip_into("${CPACK_PLOVRIX_CHANGELOG}" "${root}/${CPACK_PLOVRIX_DOCDIR}/changelog.gz")

# A static program is one by design (it runs where the C library is older than the one it was
# built with), so the package tells lintian not to report it.
if(CPACK_PLOVRIX_STATIC)
  file(WRITE "${root}/share/lintian/overrides/plovrix"
       "plovrix: statically-linked-binary [usr/bin/plovrix]\n")
endif()
