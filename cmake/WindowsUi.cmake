# lisdispense-ui.dll, the Qt module for Windows (included from ui/ once the
# target is made): beside lisdispense.dll, with the Qt DLLs it imports and
# Qt's plugins beside it, so that the build folder runs as an installed one
# does (under wine too). Qt stays in DLLs of its own, which a user can replace
# (LGPL).

# The entry (LISD_UI_ENTRY_EXPORT) is the one export: nothing of the linked
# code is exported besides it.
target_link_options(lisdispense-ui PRIVATE -Wl,--exclude-all-symbols -Wl,--fatal-warnings)
set_target_properties(lisdispense-ui PROPERTIES PREFIX "")

# Copies, before `target` is linked (so that a test program finds them when
# it is run to list its tests), the Qt DLLs the module imports into `folder`
# and, with PLUGINS, the plugins it loads into its platforms/ and styles/
# folders: the offscreen platform (tests, no screen), the windows one, and
# the native style.
function(lisd_copy_qt_runtime target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PLUGINS" "" "")
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::Core>
            $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
            $<TARGET_FILE:Qt6::PrintSupport> ${folder}
    VERBATIM)
  if(arg_PLUGINS)
    add_custom_command(TARGET ${target} PRE_LINK
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/platforms ${folder}/styles
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>
              $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> ${folder}/platforms
      COMMAND ${CMAKE_COMMAND} -E copy_if_different
              $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${folder}/styles
      VERBATIM)
  endif()
endfunction()
lisd_copy_qt_runtime(lisdispense-ui ${PROJECT_BINARY_DIR}/library PLUGINS)
