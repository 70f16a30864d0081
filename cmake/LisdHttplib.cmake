# cpp-httplib for the demo's LIS web service and the tests' loopback servers:
# Debian's package on Linux, the Windows dependency cache's build on Windows.
# Sets LISD_HTTPLIB to the target to link.
if(WIN32)
  find_package(httplib CONFIG REQUIRED)
  # The package also names cryptui, for certificates of its TLS build, which
  # mingw-w64 lacks and plain HTTP does not need.
  get_target_property(_httplib_links httplib::httplib INTERFACE_LINK_LIBRARIES)
  list(FILTER _httplib_links EXCLUDE REGEX "cryptui")
  set_property(TARGET httplib::httplib PROPERTY INTERFACE_LINK_LIBRARIES "${_httplib_links}")
  set(LISD_HTTPLIB httplib::httplib)
else()
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  set(LISD_HTTPLIB PkgConfig::HTTPLIB)
endif()
