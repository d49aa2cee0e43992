// TraceText: decoding of hex-encoded trace text (two hexadecimal digits per byte, line feeds
// kept as they are), as the trace log and the settings' pending trace text hold it.
#pragma once

#include <string>

// The bytes that encoded stands for; line feeds pass through unchanged. Throws on a character
// that is neither a hexadecimal digit nor a line feed, or on an odd number of digits in a line.
std::string DecodeTraceText(const std::string& encoded);
