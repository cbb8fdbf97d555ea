# The release: scripts/package.sh --no-build packs the binaries already built,
# and each archive is unpacked and both its plug-ins loaded (the DLLs under wine). It
# builds only what CI's Windows run would build next anyway. Also: the README
# and the changelog name the project version.
if(TARGET zv_e2e_tests)
  add_test(NAME package.archives
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.sh
                   ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package.archives PROPERTIES
    LABELS "package;nosan" TIMEOUT 1800 RUN_SERIAL TRUE)
endif()
add_test(NAME package.version_in_docs
         COMMAND bash -c "grep -q 'ZarvoVeldra-${PROJECT_VERSION}-windows-x64.zip' README.md || { echo 'README.md does not name the ${PROJECT_VERSION} archives' >&2; exit 1; }; grep -q '^## ${PROJECT_VERSION}$' CHANGELOG.md || { echo 'CHANGELOG.md has no ${PROJECT_VERSION} entry' >&2; exit 1; }"
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(package.version_in_docs PROPERTIES LABELS package)
