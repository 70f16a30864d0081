# lisd_layer(NAME FOLDER [LINKS lower layers...]): a layer target over FOLDER.
#
# The layer's include root is <build>/layers/<FOLDER>, holding only a link
# named FOLDER to the source folder, so that "FOLDER/Header.h" resolves there
# and nowhere else. The root is public: whoever links the layer (a higher layer,
# a test) sees its headers; the layer itself sees only its own root and those
# of the layers it links.
#
# Sources of one platform go into a list of their own in the folder's
# CMakeLists.txt, after the common ones:
#   if(WIN32)
#     target_sources(lisd_platform PRIVATE OsWindows.cpp)
#   else()
#     target_sources(lisd_platform PRIVATE OsPosix.cpp)
#   endif()
set(LISD_LAYER_ROOTS ${PROJECT_BINARY_DIR}/layers)

function(lisd_layer_root folder)
  set(_root ${LISD_LAYER_ROOTS}/${folder})
  file(MAKE_DIRECTORY ${_root})
  if(NOT EXISTS ${_root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${_root}/${folder} SYMBOLIC)
  endif()
endfunction()

function(lisd_layer name folder)
  cmake_parse_arguments(PARSE_ARGV 2 _layer "" "" "LINKS")
  lisd_layer_root(${folder})
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${LISD_LAYER_ROOTS}/${folder})
  target_link_libraries(${name} PUBLIC ${_layer_LINKS} PRIVATE lisd_warnings)
endfunction()
