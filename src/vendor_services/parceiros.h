#pragma once
// The last step of a complete portal pass: which partner integration ran
// this month (TPARCEIRO) and on how many distinct days each user used the
// BI access last month (TPARCEIRO_BI) go to the maker's web database
// (ws_dados_integracoes_parceiros, through the web-SQL service with the
// pass's proxy), and the local rows are marked as sent and pruned.
//
// Each local statement runs and commits alone on the caller's connection
// (no transaction is open there). Reads raise on failure, so a failed read
// never counts as "nothing to send". A web call that answers without
// success leaves the rows unmarked for a later pass; one that cannot be
// made raises.

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/text/datetime.h"

namespace zyn {
class HttpClient;
class TSQLConnectionZYN;
struct WebSqlSettings;
}  // namespace zyn

namespace zyn::vendor_services {

// The pass's outbound proxy (TPROXY); an empty host means none.
struct ProxyPasso {
  std::string host;
  std::string usuario;
  std::string senha;
  int32_t porta = 0;
};

struct EnvioParceiros {
  TSQLConnectionZYN& conexao;
  int32_t codigoInstalacao = 0;
  ProxyPasso proxy;
  HttpClient& http;
  const WebSqlSettings& webSql;
  const Clock& clock;
  // The base folder: the update manager's path, whose usage is not
  // reported, is its sibling "update".
  std::filesystem::path baseDir;
};

// The update manager's program as BI usage rows name it: the base folder
// with a trailing "/", upper case, "/SERVIDOR/" replaced by "/UPDATE/",
// then "GERENCIADORZYNSERVICO.EXE". Compared as text only.
std::string caminhoProcessoGerenciador(const std::filesystem::path& baseDir);

void enviaParceiros(const EnvioParceiros& envio);

}  // namespace zyn::vendor_services
