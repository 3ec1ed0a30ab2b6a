#pragma once

// The checksum file published beside a registry file: NAME + ".md5".

#include <string>
#include <string_view>

namespace quarnel {

// The extension of a checksum file, added to the name of the file it checks.
inline constexpr std::string_view kChecksumExtension = ".md5";
// Checksum files longer than this hold no digest.
inline constexpr std::size_t kChecksumFileLimit = 1 << 16;

// The MD5 digest that a checksum file's text holds, as 32 lower-case hex
// digits, or empty text when it holds none. The layouts are exactly
// "MD5 (<name>) = <digest>", "<digest>  <name>" (or "<digest> *<name>") and
// the digest alone, with hex digits in either case and only blanks, CR and
// LF around the whole; the name is one line without TAB and is not compared
// (registries name their dated file there).
std::string parse_checksum_file(std::string_view text);

}  // namespace quarnel
