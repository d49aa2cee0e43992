// TraceText: decoding of hex-encoded trace text (two hexadecimal digits per byte, line feeds
// kept as they are) and matching of trace lines whose numbers vary.
#pragma once

#include <string>

// The bytes that encoded stands for; line feeds pass through unchanged. Throws on a character
// that is neither a hexadecimal digit nor a line feed, or on an odd number of digits in a line.
std::string DecodeTraceText(const std::string& encoded);

// True when text matches pattern, in which every "#" stands for a run of one or more decimal
// digits (line numbers, tick counts) and every other character for itself.
bool MatchesWithNumbers(const std::string& text, const std::string& pattern);
