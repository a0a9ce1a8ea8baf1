# qv_pack_templates(<target> SOURCE_ROOT <dir> OUTPUT_DIR <dir> PACKER <command...> [DEPENDS <files or targets>])
#
# Every folder SOURCE_ROOT/<name>/ holding a "template.ini" is packed by
# "PACKER <folder> OUTPUT_DIR/<output>.qvt", where <output> is the manifest's
# "output" value or else the folder's name. The glob is checked at every build,
# so a new template folder needs no change here; no folder at all is fine too.
function(qv_pack_templates target)
  cmake_parse_arguments(ARG "" "SOURCE_ROOT;OUTPUT_DIR" "PACKER;DEPENDS" ${ARGN})
  file(GLOB manifests CONFIGURE_DEPENDS ${ARG_SOURCE_ROOT}/*/template.ini)
  set(outputs "")
  foreach(manifest IN LISTS manifests)
    get_filename_component(folder ${manifest} DIRECTORY)
    get_filename_component(output_name ${folder} NAME)
    file(STRINGS ${manifest} output_lines REGEX "^[ \t]*output[ \t]*=")
    if(output_lines)
      list(GET output_lines 0 output_line)
      string(REGEX REPLACE "^[ \t]*output[ \t]*=" "" output_line "${output_line}")
      string(STRIP "${output_line}" output_name)
    endif()
    set(packed ${ARG_OUTPUT_DIR}/${output_name}.qvt)
    if(packed IN_LIST outputs)
      message(FATAL_ERROR "Two template sources are packed into ${output_name}.qvt")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*)
    add_custom_command(OUTPUT ${packed}
      COMMAND ${ARG_PACKER} ${folder} ${packed}
      DEPENDS ${sources} ${ARG_DEPENDS}
      COMMENT "Packing template ${output_name}.qvt"
      VERBATIM)
    list(APPEND outputs ${packed})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
