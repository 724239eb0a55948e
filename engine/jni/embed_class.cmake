# Writes the bytes of a compiled Java class as a C++ array: cmake -DIN=x.class -DOUT=y.cpp -P
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from NativeMessages.java by embed_class.cmake.\n#include <cstddef>\n\nnamespace skald::engine::detail {\nextern const unsigned char kNativeMessagesClass[] = {\n${bytes}\n};\nextern const size_t kNativeMessagesClassSize = ${size};\n}  // namespace skald::engine::detail\n")
file(RENAME "${OUT}.tmp" "${OUT}")
