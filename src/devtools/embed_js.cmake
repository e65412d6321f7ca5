# Turns a JavaScript file into a C++ source defining one string constant.
# cmake -DINPUT=file.js -DOUTPUT=file.cpp -DSYMBOL=name -P embed_js.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")__js__\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT}; edit that file instead.\n"
    "namespace devtools::detail {\n"
    "extern const char ${SYMBOL}[];\n"
    "const char ${SYMBOL}[] = R\"__js__(${content})__js__\";\n"
    "}  // namespace devtools::detail\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
