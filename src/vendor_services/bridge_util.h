#pragma once
// The file-level operations on top of the bridge client: one bridge file
// into memory, the MD5 text files are compared by, the decoder of the
// byte-array reply of the content methods, the unpacker of the zipped video
// catalogue and folder and file listings.
//
// A download is read from the bridge's archive in memory: nothing is written
// to temp/, so no bridge can place a file there and two downloads of one
// name do not meet.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"
#include "common/text/json_helper.h"

namespace zyn::vendor_services {

class TClientMetodosBridge;

// A caller's argument is outside what the operation accepts.
ZYN_DECLARE_EXCEPTION(EArgumentoInvalido, Exception);

class TBridgeZYN_Util {
 public:
  static constexpr std::string_view kFonteEventLog = "BridgeZYN";

  struct Dependencies {
    TClientMetodosBridge& bridge;
    // The error entries of the listings and the byte-array decoder (the
    // failure's call stack); none: the platform's event log under
    // kFonteEventLog.
    std::function<void(std::string_view)> logEventoErro;
  };

  explicit TBridgeZYN_Util(Dependencies dependencies);

  // The bytes of the bridge file. The file name is the path's part after
  // its last "\" or "/": an empty one, "." or ".." raises
  // EArgumentoInvalido without a request. An answer that is no payload (no
  // JSON object, no text in "retorno") raises
  // EExceptionTratadaInformativa_ZYN with kPrefixoArquivoInvalido, so no
  // caller takes it for an empty file; an archive without an entry of that
  // name raises EInOutError; an entry that inflates past the bridge
  // client's bound raises EArchiveError.
  std::string DownloadJSONFile(const std::string& AFileName);
  // MD5 of the bytes, 32 lower-case hexadecimal digits.
  static std::string hashMD5Bytes(std::string_view prBytes);
  // The bytes of a byte-array reply: [decimal bytes separated by ", ",
  // count, file name]; the first `count` numbers. A failure is logged and
  // raised again.
  std::string JSONArrayToStream(const JsonValue& Value);
  // The JSON of the archive's entry "tv.zyn" read as Windows-1252 text;
  // none when that text is not JSON. A missing entry raises EInOutError,
  // one that inflates past `limite` bytes EArchiveError.
  static std::optional<JsonValue> DescompactaROZIR(std::string_view prJSON_B64, size_t limite);
  // True when the text without its "-" is not empty and only digits.
  static bool getDateBetween(std::string_view Value);
  // Folder paths (with `AListSubDir`, of the subfolders too) appended to the
  // list. A folder its owner may not write counts as an entry of attribute
  // 17, not a folder. A missing folder adds nothing; other failures are
  // logged and raised again.
  void getDirList(const std::filesystem::path& ADirectory, std::vector<std::string>& AList, bool AListSubDir);
  // The paths of every other entry; the folder is created when missing.
  void getFileList(const std::filesystem::path& ADirectory, std::vector<std::string>& AList,
                   bool AListSubDir);

 private:
  template <typename F>
  void registrandoFalha(F&& f);
  void listaPastas(const std::filesystem::path& pasta, std::vector<std::string>& lista, bool subPastas);
  void listaArquivos(const std::filesystem::path& pasta, std::vector<std::string>& lista, bool subPastas);

  Dependencies deps_;
};

}  // namespace zyn::vendor_services
