# Embeds GLSL files into the build as C++ string constants, so shaders stay
# readable files in the tree and need no run-time file access.
# A file dir/name.ext becomes zv::glsl::dir_name_ext, declared in zv_glsl.h;
# its `#include "dir/other.glsl"` lines are replaced by those files' text. The
# texts as embedded are also written under out_dir/glsl, for shader checks.
set(ZV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_glsl_run.cmake)

function(zv_embed_glsl out_dir out_var)
  set(files ${ARGN})
  set(out_cpp ${out_dir}/zv_glsl.cpp)
  set(out_h ${out_dir}/zv_glsl.h)
  set(list_file ${out_dir}/zv_glsl_files.txt)
  file(MAKE_DIRECTORY ${out_dir})
  string(REPLACE ";" "\n" _content "${files}")
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${_content}")
  add_custom_command(
    OUTPUT ${out_cpp} ${out_h}
    COMMAND ${CMAKE_COMMAND} -DLIST_FILE=${list_file} -DSOURCE_ROOT=${CMAKE_SOURCE_DIR}
            -DOUT_CPP=${out_cpp} -DOUT_H=${out_h} -DEXPANDED_DIR=${out_dir}/glsl
            -P ${ZV_EMBED_SCRIPT}
    DEPENDS ${files} ${list_file} ${ZV_EMBED_SCRIPT}
    COMMENT "Embedding GLSL sources"
    VERBATIM)
  set(${out_var} ${out_cpp} ${out_h} PARENT_SCOPE)
endfunction()
