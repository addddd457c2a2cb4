/*
 * Builds and reads the Base64-over-ZIP payloads entirely in memory with libzip. To write, the
 * content goes into a one-entry Deflate archive whose bytes land in a growable buffer source; they
 * are read back, Base64-encoded and broken into CR LF lines. To read, withArchive decodes the text
 * and opens a read-only archive over the decoded bytes. It hands the archive to a callback that
 * picks the entry, and readEntry inflates it under the caller's bound.
 */
#include "common/text/base64_zip.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

#include "common/text/hashes.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;

namespace {

// Line width of the Base64 text, matching the Windows peers' encoder.
constexpr size_t kLineLength = 76;
constexpr const char* kFileEntry = "arq.zyn";
constexpr const char* kTextEntry = "arq.txt";

// Discarding rather than closing means an archive dropped by an exception writes nothing.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZipSourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;
using Source = std::unique_ptr<zip_source_t, ZipSourceFree>;

[[noreturn]] void throwArchiveError(const std::string& detail) {
  throw EArchiveError("Arquivo ZIP inválido: " + detail);
}

// The message is copied before zip_error_fini frees the error's resources.
[[noreturn]] void throwZipError(std::string_view action, zip_error_t* error) {
  const std::string detail = zip_error_strerror(error);
  zip_error_fini(error);
  throw EArchiveError("Não foi possível " + std::string(action) + " o arquivo ZIP: " + detail);
}

// The Windows peers' Base64 encoder breaks its output into lines of 76
// characters joined by CR LF, with no break after the last line.
std::string breakLines(std::string_view base64) {
  // The reserve counts one CR LF per full line. For example, 200 characters give 76, CR LF, 76, CR
  // LF and 48, which is 204 in all.
  std::string out;
  out.reserve(base64.size() + base64.size() / kLineLength * 2);
  for (size_t pos = 0; pos < base64.size(); pos += kLineLength) {
    if (pos > 0) out += "\r\n";
    out.append(base64.substr(pos, kLineLength));
  }
  return out;
}

// Everything a source holds, read back after the archive was closed onto it.
std::string sourceBytes(zip_source_t* source) {
  // The source was filled by zip_close and must be opened again before reading. It is closed on
  // both the error path and the normal path.
  if (zip_source_open(source) < 0) throwZipError("ler", zip_source_error(source));
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const zip_int64_t n = zip_source_read(source, buffer.data(), buffer.size());
    if (n < 0) {
      zip_source_close(source);
      throwZipError("ler", zip_source_error(source));
    }
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<size_t>(n));
  }
  zip_source_close(source);
  return bytes;
}

std::string zipOneEntry(const char* entryName, std::string_view content) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer source that grows as the archive writes into it.
  Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) throwZipError("criar", &error);
  Archive archive(zip_open_from_source(target.get(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) throwZipError("criar", &error);
  // The archive takes the source over on success; keep it to read the result.
  zip_source_keep(target.get());

  // libzip reads the content when the archive is closed, while `content` is
  // still alive.
  zip_source_t* data = zip_source_buffer(archive.get(), content.data(), content.size(), 0);
  // If creating the data source fails, there is nothing to free; `archive` is still owned and is
  // discarded on the way out.
  if (data == nullptr) throwArchiveError(zip_strerror(archive.get()));
  // The name's encoding is guessed from its bytes. On failure the archive has not taken `data`, so
  // it is freed here.
  const zip_int64_t index = zip_file_add(archive.get(), entryName, data, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(data);
    throwArchiveError(zip_strerror(archive.get()));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  // Compression flag 0 selects libzip's default Deflate level. The external attributes are zeroed
  // under the DOS host type.
  if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, 0) < 0 ||
      zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_DOS, 0) < 0)
    throwArchiveError(zip_strerror(archive.get()));
  // On failure the archive is still ours, and Archive discards it. On success its bytes are in
  // `target`.
  if (zip_close(archive.get()) < 0) throwArchiveError(zip_strerror(archive.get()));
  archive.release();  // zip_close freed it
  // `target` survives zip_close only because of the keep above; Source then drops the last
  // reference on return.
  return sourceBytes(target.get());
}

std::string encodePayload(const char* entryName, std::string_view content) {
  return breakLines(base64Encode(zipOneEntry(entryName, content)));
}

// The source points into `bytes` without a copy, so `bytes` must outlive the archive. withArchive
// keeps it alive for the whole callback.
Archive openArchive(const std::string& bytes, zip_error_t& error) {
  Source source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  if (!source) throwZipError("abrir", &error);
  Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
  if (!archive) throwZipError("abrir", &error);
  // On failure of zip_open_from_source, Source still owns the buffer source and frees it.
  source.release();  // the archive owns it now
  return archive;
}

// The entry's bytes, at most `limit` of them: the declared size is refused
// before anything inflates, and the stream is cut one byte past the bound
// for an archive whose declared size lies.
std::string readEntry(zip_t* archive, zip_uint64_t index, size_t limit) {
  const auto tooLarge = [&] {
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    throw EArchiveError("Arquivo ZIP recusado: a entrada \"" + std::string(name != nullptr ? name : "") +
                        "\" passa de " + std::to_string(limit) + " bytes descompactada");
  };
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The declared size is trusted for an early refusal only when the stat succeeds and marks the
  // size valid. Otherwise only the stream bound applies.
  if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > limit)
    tooLarge();
  std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive, index, 0));
  if (!entry) throwArchiveError(zip_strerror(archive));
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    // One byte more than the bound allows tells a longer stream from one
    // that ends right at it.
    const size_t room = limit - bytes.size() + 1;
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), std::min(buffer.size(), room));
    if (n < 0) throwArchiveError(zip_file_strerror(entry.get()));
    if (n == 0) break;
    // With limit 10 and nothing read yet, room is 11. A stream of 11 or more bytes returns 11
    // here, which is past the bound, and the read is refused. A stream of exactly 10 returns 10,
    // then 0.
    if (static_cast<size_t>(n) > limit - bytes.size()) tooLarge();
    bytes.append(buffer.data(), static_cast<size_t>(n));
  }
  return bytes;
}

// Decodes the payload and hands the archive to `read`, which answers the
// bytes wanted; the archive's memory lives only for that call.
template <typename Read>
std::string withArchive(std::string_view payload, Read read) {
  const std::string bytes = base64Decode(payload);
  zip_error_t error;
  zip_error_init(&error);
  Archive archive = openArchive(bytes, error);
  // openArchive finishes the error itself when it throws; here it is finished on success.
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) throwArchiveError(zip_strerror(archive.get()));
  // A negative entry count is libzip's error answer.
  return read(archive.get(), static_cast<zip_uint64_t>(count));
}

}  // namespace

std::string TBase64ZipUtils::arquivoToBase64Zipado(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw EInOutError("Não foi possível abrir o arquivo \"" + file.string() +
                      "\": " + std::generic_category().message(errno));
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw EInOutError("Não foi possível ler o arquivo \"" + file.string() +
                      "\": " + std::generic_category().message(errno));
  }
  return encodePayload(kFileEntry, bytes);
}

std::string TBase64ZipUtils::arquivoStreamToBase64Zipado(std::istream& stream) {
  // Clearing the flags lets a stream already at its end seek back to the start.
  stream.clear();
  if (!stream.seekg(0, std::ios::beg)) throw EInOutError("Não foi possível posicionar o fluxo");
  const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) throw EInOutError("Não foi possível ler o fluxo");
  return encodePayload(kFileEntry, bytes);
}

std::string TBase64ZipUtils::stringParaBase64Zipada(std::string_view text) {
  return encodePayload(kTextEntry, toWin1252(text));
}

std::string TBase64ZipUtils::arquivoBase64ZipadoToStream(std::string_view payload, size_t limite) {
  if (payload.empty()) return {};
  return withArchive(payload, [limite](zip_t* archive, zip_uint64_t count) {
    if (count == 0) throwArchiveError("o arquivo não tem entradas");
    return readEntry(archive, 0, limite);
  });
}

std::optional<std::string> TBase64ZipUtils::entradaBase64Zipada(std::string_view payload,
                                                                std::string_view fileName, size_t limite) {
  std::optional<std::string> found;
  if (payload.empty()) return found;
  withArchive(payload, [&](zip_t* archive, zip_uint64_t count) {
    for (zip_uint64_t i = 0; i < count; ++i) {
      // Raw names are compared as stored, with no conversion of their encoding.
      const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
      if (name == nullptr) throwArchiveError(zip_strerror(archive));
      std::string_view entry(name);
      const size_t slash = entry.find_last_of("\\/");
      // The name is cut after its last separator, so "pasta\\arq.zyn" and "a/arq.zyn" both match
      // "arq.zyn".
      if (slash != std::string_view::npos) entry.remove_prefix(slash + 1);
      if (equalsIgnoreCase(entry, fileName)) {
        found = readEntry(archive, i, limite);
        break;
      }
    }
    // The callback's answer is ignored. `found` carries the result, so an empty matching entry
    // stays apart from no match.
    return std::string();
  });
  return found;
}

std::string TBase64ZipUtils::stringDeBase64Zipada(std::string_view payload, size_t limite) {
  if (payload.empty()) return {};
  return fromWin1252(withArchive(payload, [limite](zip_t* archive, zip_uint64_t count) {
    // Any other entry count gives an empty text, which fromWin1252 turns into an empty string.
    return count == 1 ? readEntry(archive, 0, limite) : std::string();
  }));
}

}  // namespace zyn
