# qv_module(<name> [DEPENDS libs...] [UI_DEPENDS libs...])
#
# Builds the folder's logic into qv_<name> and its windows (files whose name holds
# ends in Window, Dialog, Tab, Widget or Ui) into qv_<name>_ui. Only the _ui library links
# QtWidgets, so a logic file that includes a widget header does not compile.
function(qv_module name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;UI_DEPENDS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(logic_sources "")
  set(ui_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(base ${src} NAME)
    if(base MATCHES "(Window|Dialog|Tab|Widget|Ui)\\.(cpp|h)$")
      list(APPEND ui_sources ${src})
    else()
      list(APPEND logic_sources ${src})
    endif()
  endforeach()

  if(NOT logic_sources)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qv_${name}_empty.cpp "// no logic sources yet\n")
    set(logic_sources ${CMAKE_CURRENT_BINARY_DIR}/qv_${name}_empty.cpp)
  endif()
  add_library(qv_${name} STATIC ${logic_sources})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qv_${name} PUBLIC Qt6::Core ${ARG_DEPENDS})
  target_compile_options(qv_${name} PRIVATE -Wall -Wextra)

  if(ui_sources)
    add_library(qv_${name}_ui STATIC ${ui_sources})
    target_link_libraries(qv_${name}_ui PUBLIC qv_${name} Qt6::Widgets ${ARG_UI_DEPENDS})
    target_compile_options(qv_${name}_ui PRIVATE -Wall -Wextra)
  else()
    add_library(qv_${name}_ui INTERFACE)
    target_link_libraries(qv_${name}_ui INTERFACE qv_${name} ${ARG_UI_DEPENDS})
  endif()
endfunction()

# qv_needs_shipped_files(<target>)
#
# The target reads what the build packs into the program folder (the design templates,
# sector.dat), so building it packs them first: a program built alone on a fresh clone
# must not meet a data folder without a design.
function(qv_needs_shipped_files target)
  add_dependencies(${target} templates qv_resources)
endfunction()
