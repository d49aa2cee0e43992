// Conversion of the system's code page 932 (Shift_JIS) texts to UTF-8.
#pragma once

// Returns a new UTF-8 copy of the code page 932 text, which the caller releases with free();
// null when text is null or memory cannot be obtained. Never fails otherwise: a double-byte
// code without a character (the user-defined area F040-F9FC among them) becomes U+FF1F, a
// control byte other than TAB, LF and CR, DEL, a stray lead byte and the bytes 0x80, 0xA0 and
// 0xFD-0xFF become "?", SO and SI vanish, and an ESC that starts an ISO-2022-JP escape
// sequence vanishes with it (and switches the mode of what follows, as SO and SI do).
// 0x81CA becomes U+00AC; its duplicates 0xEEF9 and 0xFA54 become U+FF1F.
char* SjisToUtf8(const char* text);
