# Writes the shader program text into a C++ source as one raw string literal (run at build time).
# -DIN=<first.hlsl,second.hlsl,...> (concatenated in that order) -DOUT=<generated .cpp>
string(REPLACE "," ";" inputs "${IN}")
set(text "")
foreach(f ${inputs})
  file(READ ${f} part)
  string(APPEND text "${part}")
endforeach()
string(FIND "${text}" ")qbhlsl\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "shader text contains the raw string delimiter")
endif()
file(WRITE ${OUT}.tmp "// Generated from render/shaders/*.hlsl at build time; do not edit.\n#include <cstddef>\n"
  "static const char kProgram[] = R\"qbhlsl(${text})qbhlsl\";\n"
  "const char* shaderProgramText() { return kProgram; }\n"
  "size_t shaderProgramSize() { return sizeof(kProgram) - 1; }\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
