# Run by the test "layers.UpwardIncludesDoNotBuild" (cmake -P). For each layer,
# a file that includes one header of the layer itself must compile with the
# layer's own include paths, and a file that includes a header of any layer
# above it must fail to compile because the header is not found.
#
# Inputs: COMPILER, PATHS_FILE (written at generation: LISD_LAYERS, and per
# layer <layer>_HEADER and <layer>_INCLUDES), WORK_DIR.
include(${PATHS_FILE})
file(MAKE_DIRECTORY ${WORK_DIR})

function(compile_probe layer header result_var output_var)
  set(_src ${WORK_DIR}/${layer}-probe.cpp)
  file(WRITE ${_src} "#include \"${header}\"\n")
  set(_flags)
  foreach(dir ${${layer}_INCLUDES})
    list(APPEND _flags -I${dir})
  endforeach()
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${_flags} ${_src}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  set(${result_var} ${_rc} PARENT_SCOPE)
  set(${output_var} "${_out}" PARENT_SCOPE)
endfunction()

set(_failures 0)
set(_below)
foreach(layer ${LISD_LAYERS})
  compile_probe(${layer} ${${layer}_HEADER} rc out)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${layer}: its own header ${${layer}_HEADER} does not build:\n${out}")
    math(EXPR _failures "${_failures} + 1")
  endif()
  foreach(lower ${_below})
    compile_probe(${lower} ${${layer}_HEADER} rc out)
    if(rc EQUAL 0 OR NOT out MATCHES "No such file")
      message(SEND_ERROR "${lower} can include ${${layer}_HEADER} of the layer above it:\n${out}")
      math(EXPR _failures "${_failures} + 1")
    endif()
  endforeach()
  list(APPEND _below ${layer})
endforeach()
if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} layer checks failed")
endif()
