# Script mode. Validates shaders with glslangValidator as GLSL 410 core.
#   VALIDATOR    path of glslangValidator
#   SOURCE_ROOT + CORE_DIRS (comma-separated): every .frag/.vert file of those folders
#   DUMP_TOOL + WORK_DIR: the main program as zv_shader_dump writes it, linked
# The stage comes from the extension; .glsl pieces are checked inside the
# assembled main program, never alone.

set(failures "")
set(checked 0)

function(zv_validate label)
  execute_process(COMMAND ${VALIDATOR} --glsl-version 410 ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  math(EXPR n "${checked} + 1")
  set(checked ${n} PARENT_SCOPE)
  if(NOT rc EQUAL 0)
    message("FAILED ${label}\n${out}${err}")
    set(failures "${failures} ${label}" PARENT_SCOPE)
  else()
    message("ok     ${label}")
  endif()
endfunction()

# --glsl-version overrides the file's own #version, so also make sure each file
# asks the real driver for the same language.
function(zv_require_version file label)
  file(STRINGS ${file} first LIMIT_COUNT 1)
  if(NOT first STREQUAL "#version 410 core")
    message("FAILED ${label}: first line is \"${first}\", not \"#version 410 core\"")
    set(failures "${failures} ${label}" PARENT_SCOPE)
  endif()
endfunction()

if(DEFINED CORE_DIRS)
  string(REPLACE "," ";" dirs "${CORE_DIRS}")
  foreach(dir ${dirs})
    file(GLOB shaders ${SOURCE_ROOT}/${dir}/*.frag ${SOURCE_ROOT}/${dir}/*.vert)
    foreach(f ${shaders})
      file(RELATIVE_PATH rel ${SOURCE_ROOT} ${f})
      zv_require_version(${f} ${rel})
      zv_validate(${rel} ${f})
    endforeach()
  endforeach()
endif()

if(DEFINED DUMP_TOOL)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  execute_process(COMMAND ${DUMP_TOOL} ${WORK_DIR} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zv_shader_dump failed: ${err}")
  endif()
  zv_require_version(${WORK_DIR}/veldra_main.frag "main program fragment")
  zv_validate("main program (vertex + fragment, linked)" -l ${WORK_DIR}/veldra_main.vert
              ${WORK_DIR}/veldra_main.frag)
endif()

if(checked EQUAL 0)
  message(FATAL_ERROR "no shader was checked")
endif()
if(failures)
  message(FATAL_ERROR "glslangValidator rejected:${failures}")
endif()
message("${checked} shader checks passed")
