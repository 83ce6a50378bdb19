# sorvel_embed_text(OUTPUT out.cpp INPUT file SYMBOL name): a C++ source defining
#   extern const std::string_view name;
# with the file's bytes, regenerated when the file changes.
function(sorvel_embed_text)
  cmake_parse_arguments(E "" "OUTPUT;SYMBOL" "INPUT" ${ARGN})
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${E_OUTPUT} -DSYMBOL=${E_SYMBOL} "-DINPUTS=${E_INPUT}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${E_INPUT} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    VERBATIM)
endfunction()
