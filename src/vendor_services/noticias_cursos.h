#pragma once
// The portal's news and course offers as the desktop modules read them:
// "atunews.zyn" and "atucursos.zyn" in the modules folder, Windows-1252
// lines ended by CR LF, each field of a record followed by the separator
// "ì" (0xEC). The portal thread writes both after a portal call that
// succeeded; each file is replaced atomically, and a failure to save it is
// swallowed (the previous file stays).
//
// "atunews.zyn": the next date (dd/mm/yyyy), the flags line ("1," or "0,"
// for new news, then "1" or "0" for a new version), then one news record a
// line: key, title, call, full text, "0", date, system. News the portal no
// longer sends stay in the file after the ones it sends.
//
// "atucursos.zyn": the courses meant for this office, 35 fields a record.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "vendor_services/veltra_soap.h"

namespace zyn::vendor_services {

inline constexpr std::string_view kSeparadorRegistro = "ì";
inline constexpr std::string_view kArquivoNoticias = "atunews.zyn";
inline constexpr std::string_view kArquivoCursos = "atucursos.zyn";

// The two-way line-break escaping of long texts: a text holding a CR or an
// LF has every CR replaced by "{|" and then every LF by "]_"; any other
// text has "{|" turned back into CR and then "]_" into LF.
std::string fStrGrava(std::string_view texto);
// A long text as a record holds it: its line breaks escaped. A text without
// line breaks is written unchanged, since turning markers it may hold into
// line breaks would split the record.
std::string textoDoRegistro(std::string_view texto);
// Upper case, accents removed, blanks trimmed at both ends.
std::string fRetornaStrSoLetras(std::string_view texto);

// The largest news file read. Whoever writes the share can leave a sparse
// file of gigabytes that takes no disk; a real one holds the records of
// years of the portal's news, a few kilobytes each, far below this.
inline constexpr size_t kLimiteNoticias = size_t{16} << 20;

// One record a news item, in the reply's order.
std::vector<std::string> linhasNoticias(const std::vector<NewsValues>& noticias);
// Writes "atunews.zyn"; the news lines get the old records the file keeps
// appended in place. A news file that exists but cannot be read raises. One
// past kLimiteNoticias is removed and raises EArquivoGrandeDemais, nothing
// written: the next pass finds no file and asks the portal for all news.
void pGravaAtuNews(const std::filesystem::path& pastaModulos, std::vector<std::string>& linhasNoticias,
                   LocalDateTime proximaData, bool novaVersao);

// The records of the courses meant for the office of that city and area
// code, in the reply's order.
std::vector<std::string> linhasCursos(const std::vector<Cursos>& cursos, std::string_view cidadeCli,
                                      int32_t ddd);
// Replaces "atucursos.zyn" with the lines (an empty list too).
void gravaAtuCursos(const std::filesystem::path& pastaModulos, const std::vector<std::string>& linhas);

}  // namespace zyn::vendor_services
