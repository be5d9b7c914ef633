// Windows-1252, the single-byte code page of the system's texts: which character each byte
// shows as, and which byte a character is stored back as. The windows build their text from
// these; the core keeps every string as its bytes.
#pragma once

#include <optional>

namespace tarn {

// The character of a byte. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control characters of the same value, so that no byte is lost.
char16_t Cp1252Char(unsigned char byte);

// The byte of a character, or nothing when the code page has no byte for it.
std::optional<char> Cp1252Byte(char16_t c);

}  // namespace tarn
