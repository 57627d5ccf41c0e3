# embed_file(<target> <namespace> <symbol> <file>)
# Compiles the bytes of <file> into <target> as `<namespace>::<symbol>` and `<symbol>_size`.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(embed_file target namespace symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/embed_file.py" "${file}" "${out}" "${namespace}" "${symbol}"
    DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.py" "${PROJECT_SOURCE_DIR}/cmake/generated_source.py"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
