# Script mode: writes OUTPUT as a C++ source holding the concatenation of INPUTS as SYMBOL.
# Bytes are written as hex escapes in chunks so that no compiler string-length limit applies.
set(content "")
foreach(f IN LISTS INPUTS)
  file(READ "${f}" hex HEX)
  string(APPEND content "${hex}")
endforeach()
string(LENGTH "${content}" hexlen)
math(EXPR nbytes "${hexlen} / 2")
# Char literals rather than 0x.. values: bytes from 0x80 up must not narrow into char.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${content}")
string(REGEX REPLACE "(('....',){32})" "\\1\n" body "${body}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time; do not edit.
#include <string_view>
namespace {
const char kData[] = {
${body}0};
}
extern const std::string_view ${SYMBOL}(kData, ${nbytes});
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
