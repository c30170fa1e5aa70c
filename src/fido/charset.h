// The charsets FidoNet names come in, as the CHRS control line of a message
// or the CHARSET line of the configuration names them. The single-byte ones
// are our own tables (ASCII below 0x80, a table above), so every build reads
// the same bytes as the same characters, whatever the platform offers.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qf {

enum class Charset : unsigned char {
  Cp866,  // the DOS Cyrillic code page; the default of every name
  Cp437,
  Cp850,
  Cp1251,
  Koi8R,
  Koi8U,
  Latin1,
  Iso8859_5,
  Utf8,
};

// The charset an identifier names ("CP866", "IBMPC", "KOI8-R", "LATIN-1",
// "UTF-8" ...; either case, the words after the first ignored, so the level
// number of a CHRS line does no harm). Answers false for an unknown one.
bool CharsetNamed(std::string_view text, Charset& charset);
// Whether the control line (with or without its SOH) is a CHRS line or one
// of the older CHARSET form; if so, charset is the one it names, CP866 for
// one unknown or left out.
bool CharsetOfControlLine(std::string_view line, Charset& charset);
// The identifier a CHRS line would use: "CP866", "UTF-8" ...
const char* CharsetName(Charset charset);

bool IsAsciiText(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Reads the character at text[at] and moves at past it. Text in a charset
// is read in full by these steps; UTF-8 that is not valid never reaches
// here (callers read such a text as CP866).
char32_t DecodeCharAt(std::string_view text, size_t& at, Charset charset);
// The character in the charset's bytes; false (nothing appended) when the
// charset has no byte for it.
bool EncodeChar(char32_t c, Charset charset, std::string& bytes);
void AppendUtf8(char32_t c, std::string& bytes);

// The charset the bytes are read in: UTF-8 that is not valid is read as
// CP866, the default of every name, so it still compares as its bytes do.
Charset ReadableCharset(std::string_view text, Charset charset);

// The upper case of a letter of Latin (Basic and Latin-1), Greek or
// Cyrillic; every other character unchanged. Names compare in this form.
char32_t FoldCase(char32_t c);

// FoldCase of the characters of the bytes 0x80 to 0xFF of a single-byte
// charset, made once; nullptr for UTF-8.
using FoldedUpperHalf = std::array<char32_t, 128>;
const FoldedUpperHalf* FoldedTableOf(Charset charset);

// The text in UTF-8. With escapeControls, control characters (below 0x20,
// 0x7F and 0x80 to 0x9F) show as \xNN, the code of the character.
std::string TextToUtf8(std::string_view text, Charset charset, bool escapeControls);

// Letters upper-cased in the text's own charset; a letter whose upper case
// the charset cannot hold stays as it is. CP866 upper-cases with the byte
// table of the configuration reader; UTF-8 that is not valid gets its ASCII
// letters upper-cased only.
std::string UpperCaseIn(std::string_view text, Charset charset);

std::string UpperCaseAscii(std::string_view text);

// At most maxBytes bytes of the text, never half of a UTF-8 character.
std::string CutTextIn(const std::string& text, size_t maxBytes, Charset charset);

}  // namespace qf
