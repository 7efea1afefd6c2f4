# Writes the PEM bundle INPUT into the C++ source OUTPUT as one raw string literal.
file(READ "${INPUT}" _pem)
string(FIND "${_pem}" ")ca_bundle\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"http_client/ca_bundle.h\"\n\n"
  "namespace http_client {\n"
  "namespace {\n"
  "constexpr char kBundle[] = R\"ca_bundle(${_pem})ca_bundle\";\n"
  "}  // namespace\n\n"
  "std::string_view builtin_ca_bundle() { return {kBundle, sizeof(kBundle) - 1}; }\n\n"
  "}  // namespace http_client\n")
