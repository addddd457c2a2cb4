#pragma once
// What the method unit's shared state is made with (TServidorMetodosGlobais).

#include <filesystem>

#include "common/text/datetime.h"
#include "remote_methods/keys/gera_chaves_servidor.h"

namespace zyn {

class DatabaseLogs;
class QueryLog;
class TGravaLogArquivoTXT;
class TUtilitarioServidorZYN_ServidorInterface_Update;

namespace remote_methods {

struct DependenciasGlobais {
  // Opens every connection of the unit with the server's settings.
  TUtilitarioServidorZYN_ServidorInterface_Update& connectDb;
  // The executable's folder: switch files and side files lie there.
  std::filesystem::path baseDir;
  const Clock& clock;
  TGravaLogArquivoTXT* textLog = nullptr;  // the server text log; none: not written
  QueryLog* queryLog = nullptr;            // the command log; none: not written
  DatabaseLogs* databaseLogs = nullptr;    // handed to the connections the unit creates
  // Where the key generator files its incidents; empty: not filed.
  RelatorioIncidentesChaves relatorioChaves = {};
};

}  // namespace remote_methods
}  // namespace zyn
