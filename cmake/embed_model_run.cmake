# Script mode: writes OUT_CPP, defining zv::net::FUNCTION() (personModel,
# poseModel, ...) over the bytes of MODEL, after checking them against
# EXPECTED_SHA256 (the file may have changed since configuring).
file(SHA256 ${MODEL} sha)
if(NOT sha STREQUAL EXPECTED_SHA256)
  message(FATAL_ERROR "${MODEL} has SHA-256 ${sha}, expected ${EXPECTED_SHA256}")
endif()
file(READ ${MODEL} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
file(RELATIVE_PATH rel ${SOURCE_ROOT} ${MODEL})
file(WRITE ${OUT_CPP} "// Generated from ${rel}; do not edit.
#include \"net/graph.h\"

namespace zv::net {
namespace {
// Aligned so the FlatBuffers reader can use the bytes in place.
alignas(16) const std::uint8_t kModel[] = {
${bytes}};
}  // namespace

ModelBytes ${FUNCTION}() { return {kModel, sizeof(kModel)}; }

}  // namespace zv::net
")
