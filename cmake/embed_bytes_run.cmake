# Script mode: writes OUT_CPP, defining the byte array SYMBOL (with
# SYMBOL_size) in namespace NAMESPACE over the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT_CPP} "// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <cstdint>

namespace ${NAMESPACE} {
extern const std::uint8_t ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;
const std::uint8_t ${SYMBOL}[] = {
${bytes}};
const std::size_t ${SYMBOL}_size = sizeof(${SYMBOL});
}  // namespace ${NAMESPACE}
")
