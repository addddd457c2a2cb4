#pragma once
// Whole-file reads of files that someone other than this server may write
// (the modules folder the client machines share, the temporary folder a
// worker answers in): the file's size is checked before its bytes are
// taken, and the read stops one byte past the bound, since the file may
// grow while it is read. Either way the read raises EArquivoGrandeDemais
// and nothing of the file is kept.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/core/exceptions.h"

namespace zyn {

// "O arquivo <path> passa do limite de <n> bytes."
ZYN_DECLARE_EXCEPTION(EArquivoGrandeDemais, EInOutError);

// The bound of the share's small files of a few lines (the connection file
// "ServerConfiguration.con", the check stamps "navstatus.zyn" and
// "spedstatus.zyn"): a real one holds well under a kilobyte.
inline constexpr size_t kLimiteArquivoPequeno = size_t{1} << 20;

// The file's bytes, at most `limite` of them. A file that cannot be opened
// answers none; a failed read raises EInOutError.
std::optional<std::string> lerArquivoLimitado(const std::filesystem::path& arquivo, size_t limite);
// The same from a descriptor the caller opened (and keeps), read from where
// it stands; `arquivo` names the file in the messages.
std::string lerArquivoLimitado(int descritor, const std::filesystem::path& arquivo, size_t limite);

}  // namespace zyn
