// How frames are read and what a rule's tests mean. Classic reads every frame at the fixed
// offsets of an Ethernet II frame with a 20-byte IPv4 header: ports of TCP only, content from
// byte 35, a rule of protocol 4 for IP-in-IP. Snort reads frames as an imported rule's author
// meant them: VLAN tags skipped, IPv4 options and IPv6 followed, ports of TCP and UDP, content
// as the transport payload, nocase folding the pattern too, and protocol 4 for every IP frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

enum class TDetectionMode : uint8_t { Classic, Snort };

// "classic" or "snort", in any case and without surrounding blanks; nothing for anything else.
std::optional<TDetectionMode> ParseDetectionMode(std::string_view text);
// "classic" or "snort".
const char* DetectionModeName(TDetectionMode mode);

// [detection] Mode of a tarn.ini: classic when it is missing or empty. A value that names no mode
// reads as classic, and problem (when given) says so; otherwise problem is left empty.
TDetectionMode LoadDetectionMode(const std::string& iniPath, std::string* problem = nullptr);
// Writes [detection] Mode; throws EIniFileError when the file cannot be written.
void SaveDetectionMode(const std::string& iniPath, TDetectionMode mode);

}  // namespace tarn
