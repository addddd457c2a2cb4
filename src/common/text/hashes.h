#pragma once
// MD5 digests of texts, files and streams as lower-case hexadecimal text, and
// the Base64 conversions between files and text, including the extraction of
// a ZIP archive that arrives as Base64.
//
// File errors raise EInOutError; a malformed Base64 text, a damaged archive or
// an entry name that would leave the output folder raise EArchiveError.

#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn {

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; blanks and line breaks are skipped. Any
// other character outside the alphabet raises EArchiveError.
std::string base64Decode(std::string_view text);

// MD5 of the text's Windows-1252 bytes: the peers that compare these digests
// hash ANSI text, so an "é" is the single byte E9, not its UTF-8 pair.
std::string HashMD5Str(std::string_view text);
std::string HashMD5File(const std::filesystem::path& file);
// The whole file open at the descriptor, from its start; `file` names it in
// the messages.
std::string HashMD5Fd(int fd, const std::filesystem::path& file);
std::string HashMD5FileIgualOrvel(const std::filesystem::path& file);
std::string MashMD5OrvelENivra(const std::filesystem::path& file);
// Hashes the whole stream from position 0, whatever its position, and leaves
// it positioned at its end.
std::string HashMD5Stream(std::istream& stream);

std::string ArqToBase64(const std::filesystem::path& file);
// Writes the decoded bytes as the file, creating or truncating it. Nothing is
// written when the text is not valid Base64.
void Base64ToArq(std::string_view base64, const std::filesystem::path& file);
// Extracts every entry of the Base64-encoded ZIP archive into the folder of
// `outputFile`, whose own name only names the temporary "<name>.tmp" beside it.
// Entry names that are absolute or climb out with ".." are refused before
// anything is written, and so is an archive whose entries declare more than
// `limite` bytes in all; one that inflates past it while written raises
// EArchiveError and the files this call wrote are removed. The temporary file
// is gone when this returns or throws.
void Base64ZipToArq(std::string_view base64, const std::filesystem::path& outputFile, size_t limite);

}  // namespace zyn
