#pragma once
// The download object on the portal fixture's database and peer: a log
// handler that keeps the texts, the status-change path answered, and
// readers of the import tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "hr_payroll/portal/classe_talvo_social_busca_da_web.h"
#include "portal_fixture.h"
#include "support/linhas_consulta.h"

namespace zyn::hr_payroll::test {

class BuscaDaWebFixture : public PortalFixture {
 protected:
  static constexpr const char* kMudaStatus = "/api/ws/setAguardandoIntegracao.php";

  BuscaDaWebFixture() {
    roteiroPadrao();
    peer.script(kMudaStatus, "OK");
    // The options ask the portal (and may wait) once, before any test
    // sets the clock.
    talvo().GetOptionsTalvo();
  }

  TClasseTalvo_Social_BuscaDaWEB& talvo() {
    if (!talvo_) {
      talvo_ = std::make_unique<TClasseTalvo_Social_BuscaDaWEB>(ambiente(), conexao.get());
      talvo_->SetOnRegistraLog([this](const std::string& texto) { log.push_back(texto); });
    }
    return *talvo_;
  }

  // Stores the list (UTF-8 here, Windows-1252 bytes on the way in).
  void grava(const std::string& lista, int tipo, const std::string& nome = "lista_000012",
             bool trata = true) {
    auto http = talvo().NewHTTP(TTipoHTTPMethod::tthGet);
    talvo().GravaNaTabela_TARQUIVO(*query, toWin1252(lista), tipo, nome, *http, trata);
  }

  std::vector<std::string> linhas(const std::string& sql) {
    return zyn::test::linhasConsulta(conexao.get(), sql, "-");
  }
  // Record rows: key|status|type|company, in the order written.
  std::vector<std::string> registros() {
    return linhas(
        "select BDCHAVEARQIND, BDSTATUS, BDCODTIPO, BDCODEMP from VRH_TALVO_TREGISTRO order by BDCODARQ, "
        "BDCODREG");
  }
  // The JSON of the record row of that key, as text.
  std::string jsonDe(const std::string& chave) {
    return fromWin1252(valor("select first 1 BDJSONVALUE from VRH_TALVO_TREGISTRO where BDCHAVEARQIND = " +
                             quotedSql(chave) + " order by BDDHINTEGRA desc"));
  }
  // The status changes sent, as "path?query".
  std::vector<std::string> mudancasDeStatus() const {
    std::vector<std::string> alvos;
    for (const auto& pedido : peer.recorded())
      if (pedido.path == kMudaStatus) alvos.push_back(pedido.target);
    return alvos;
  }
  bool logContem(const std::string& trecho) const {
    for (const std::string& linha : log)
      if (linha.find(trecho) != std::string::npos) return true;
    return false;
  }
  bool copiaTemporaria(const std::string& nome = "lista_000012") const {
    return std::filesystem::exists(base / "TEMP_JSON" / (nome + ".json"));
  }

  std::vector<std::string> log;

 private:
  std::unique_ptr<TClasseTalvo_Social_BuscaDaWEB> talvo_;
};

}  // namespace zyn::hr_payroll::test
