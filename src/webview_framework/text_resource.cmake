# text_resource(<target> <file> <header name> <c++ name>): the file's text as a constexpr string_view.
function(text_resource target file header name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} content)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/${header}
       CONTENT "#pragma once\n#include <string_view>\ninline constexpr std::string_view ${name} = R\"__text__(@content@)__text__\";\n"
       @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()
