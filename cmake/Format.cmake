# format: rewrites every C++ source of the tree with clang-format (.clang-format at the top).
# format-check: fails, naming the files, when any source differs from its formatted form.
find_program(QV_CLANG_FORMAT NAMES clang-format clang-format-14)
if(QV_CLANG_FORMAT)
  file(GLOB_RECURSE qv_format_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
       RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/*.cpp ${PROJECT_SOURCE_DIR}/*.h ${PROJECT_SOURCE_DIR}/*.c)
  # Build folders and the fuzzers' generated inputs are not sources.
  list(FILTER qv_format_sources EXCLUDE REGEX "^(build[^/]*|fuzz/corpus)/")
  add_custom_target(format
    COMMAND ${QV_CLANG_FORMAT} -i ${qv_format_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-format over the tree" VERBATIM)
  add_custom_target(format-check
    COMMAND ${QV_CLANG_FORMAT} --dry-run -Werror ${qv_format_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Checking the tree's formatting" VERBATIM)
endif()
