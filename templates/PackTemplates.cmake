# qv_pack_templates(<target> SOURCE_ROOT <dir> OUTPUT_DIR <dir> PACKER <command...> [DEPENDS <files or targets>])
#
# Every folder SOURCE_ROOT/<name>/ holding a "template.ini" is packed by
# "PACKER <folder> OUTPUT_DIR/<output>.qvt", where <output> is the manifest's
# "output" value or else the folder's name. The glob is checked at every build,
# so a new template folder needs no change here; no folder at all is fine too.
# A folder with a "base" file is laid over the design that file names.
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
    # A design whose folder holds "base" (one line, another design's folder name) is
    # packed from that design's files with its own laid over them.
    set(source ${folder})
    set(prepare "")
    if(EXISTS ${folder}/base)
      file(STRINGS ${folder}/base base_name LIMIT_COUNT 1)
      string(STRIP "${base_name}" base_name)
      set(base_folder ${ARG_SOURCE_ROOT}/${base_name})
      if(base_name STREQUAL "" OR NOT EXISTS ${base_folder}/template.ini OR EXISTS ${base_folder}/base)
        message(FATAL_ERROR "${folder}/base names no design of its own: \"${base_name}\"")
      endif()
      file(GLOB_RECURSE base_sources CONFIGURE_DEPENDS ${base_folder}/*)
      list(APPEND sources ${base_sources})
      set(source ${CMAKE_CURRENT_BINARY_DIR}/sources/${output_name})
      set(prepare
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${source}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${base_folder} ${source}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${folder} ${source})
    endif()
    add_custom_command(OUTPUT ${packed}
      ${prepare}
      COMMAND ${ARG_PACKER} ${source} ${packed}
      DEPENDS ${sources} ${ARG_DEPENDS}
      COMMENT "Packing template ${output_name}.qvt"
      VERBATIM)
    list(APPEND outputs ${packed})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
