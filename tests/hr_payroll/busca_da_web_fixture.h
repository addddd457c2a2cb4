#pragma once
// The download object on the portal fixture's database and peer: a log
// handler that keeps the texts, the status-change path answered, and
// readers of the import tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "hr_payroll/portal/classe_talvo_social_busca_da_web.h"
#include "portal_fixture.h"
#include "support/linhas_consulta.h"

namespace zyn::hr_payroll::test {

// The download tests' standard case: what the portal releases and what the
// database holds for it.
namespace busca {

inline constexpr const char* kLiberados = "/api/ws/liberadosJson.php";
inline constexpr const char* kPrevias = "/api/ws/previaRescisao/consultaPreviaRescisao.php";
inline constexpr const char* kMedicos = "/api/exporta/json_medico.php";
inline constexpr const char* kDependentesGet = "/api/ws/json_dependente.php";
inline constexpr const char* kDependentesPost = "/api/exporta/json_dependente.php";
inline constexpr const char* kLiberadosPadrao =
    R"({"cliente":["json_medico.php"],"empresa":[{"json_dependente.php":["5",0,"x",-3,7]}],"extra":null})";

using Executa = std::function<void(const std::string&)>;

// One row of the portal's list configuration.
inline void lista(const Executa& executa, const std::string& nome, int tipo, const std::string& porEmpresa,
                  int modulo, int webRest, const std::string& interno, const std::string& descricao) {
  executa(
      "insert into VRH_BASE_TLISTAJSONTALVO (BDNOMARQJSON, BDCODTIPO, BDPOREMPRESA, BDMODULOCOL, "
      "BDTIPOWEBREST, BDNOMEINTERNO, BDDESCINTERNA) values (" +
      quotedSql(nome) + ", " + std::to_string(tipo) + ", " + quotedSql(porEmpresa) + ", " +
      std::to_string(modulo) + ", " + std::to_string(webRest) + ", " + quotedSql(interno) + ", " +
      quotedSql(descricao) + ")");
}

// Portal company 5 is local company 51; portal company 7 has no local code
// of its own, so it is local company 7. Released: the client list of
// doctors and the company list of dependants (companies 5 and 7); no
// pre-termination request.
inline void prepara(const Executa& executa, zyn::test::PortalPeer& peer) {
  executa("insert into TEMPRESAS (BDCODEMP, BDCODWEB, BDTALVO) values (51, 5, 'TRUE')");
  executa("insert into TEMPRESAS (BDCODEMP, BDTALVO) values (7, 'true')");
  lista(executa, "json_medico.php", 6, "FALSE", 0, 0, "MEDICO", "Médicos");
  lista(executa, "json_dependente.php", 5, "TRUE", 2, 1, "DEPENDENTE", "Dependentes");
  peer.script(kLiberados, kLiberadosPadrao);
  peer.script(kMedicos, R"([{"medicoId":"3","vMedicoId":null,"nome":"Dr. Jos\u00e9"}])");
  const std::string dependente =
      R"({"Message":[{"empresaId":"5","funcionarioContribuinteId":"8","vFuncionarioContribuinteId":"1",)"
      R"("dependenteId":"9","vDependenteId":null}]})";
  peer.script(kDependentesGet, dependente);
  peer.script(kDependentesPost, dependente);
  peer.script(kPrevias, "[]");
}

}  // namespace busca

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
