# The Debian package: built by scripts/package.sh in its own build folder,
# checked with Debian's tools, then installed, tried and removed (as root).
add_test(NAME package COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_package.sh)
# A build from nothing takes minutes; 77: not root, nothing installed.
set_tests_properties(package PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 1800)
