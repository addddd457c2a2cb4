#pragma once
// The online account-configuration grid against a real server whose
// sessions bind their database connection the way the service's do: a
// provider read of a TZYN module binds it; the method classes and the
// accounting-finance services are registered as the server does it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accounting_finance/accounting/contas_online.h"
#include "accounting_finance/finance/accounting_finance.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/server_classes.h"
#include "server_host/provider_modules.h"
#include "server_host/sessions_fixture.h"
#include "support/json_args.h"
#include "support/linhas_consulta.h"

namespace zyn::accounting_finance::test {

using zyn::test::n;
using zyn::test::s;
inline JsonValue b(bool v) { return JsonValue::boolean(v); }
inline JsonValue lista(std::vector<std::string> v) {
  JsonValue a = JsonValue::array();
  for (auto& t : v) a.append(JsonValue::string(std::move(t)));
  return a;
}

class ContasOnlineFixture : public server_host::test::SessoesFixture {
 protected:
  ContasOnlineFixture() {
    globais.iniciarServico();
    globais.carga().FLoadingTempTables() = false;
    criarSessoes();
    server_host::ComponenteModulo contas;
    contas.tipo = "pair";
    contas.classeComponente = "TSQLDataSet";
    contas.dataset = "tbContas";
    contas.commandText = "select * from TCONF_CONTAS_ONLINE";
    contas.provider = "dspContas";
    contas.providerOptions = "[poAllowCommandText, poUseQuoteChar]";
    server_host::registerProviderModules(registry_, server_host::ServicosModulos{*binding, controla},
                                         {server_host::ListaModulo{"TZYN", {contas}}});
    remote_methods::registerMetodosComBibliotecas(
        registry_, globais, {[](rpc::ClassRegistry& r, remote_methods::TServidorMetodosGlobais& g) {
          registerAccountingFinance(r, g);
        }});
    rpc::registerServerClasses(registry_);
    iniciarServidor();
  }
  ~ContasOnlineFixture() override { pararServidor(); }

  // A client whose session bound its connection with a provider read.
  std::unique_ptr<rpc::RpcClient> ligado() {
    auto c = cliente();
    const std::string provider =
        c->call("TZYN", "GetProviderName", {s("TCONF_CONTAS_ONLINE"), s(""), b(false)}).back().text();
    c->call("TZYN", "AS_GetRecords",
            {s(provider), s("select * from TCONF_CONTAS_ONLINE"), JsonValue{}, n(-1), b(false)});
    return c;
  }
  static std::string salva(rpc::RpcClient& c, const JsonValue& pedido) {
    return c.call("TZYNMetodos", "Executa_UpdateContaLineVariosCampos", {pedido}).back().text();
  }

  // The rule engine on a connection of the test's own.
  std::string regra(const AlteracaoContaLinha& a, std::vector<std::string>& sql) {
    if (!conexaoRegra_) conexaoRegra_ = inst.conexao();
    return internal_Executa_UpdateContaLine(metodos_, a, *conexaoRegra_, sql);
  }

  void isql(const std::string& script) { inst.db().isql(script + "\ncommit;\n"); }
  std::vector<std::string> linhas(const std::string& sql) {
    return zyn::test::linhasConsulta(inst.conexao().get(), sql, "null");
  }

  server_host::TControla_Provider controla{clock};

 private:
  remote_methods::TZYNMetodos metodos_{globais};
  std::unique_ptr<TSQLConnectionZYN> conexaoRegra_;
};

// A configuration line of plan 5 without reference rows.
inline std::string conf(int chave, const std::string& classificacao, const std::string& vinc = "null") {
  return "insert into TCONF_CONTAS_ONLINE (BDCODPLANOONLINE, BDCHAVE, BDCLASSIFICACAO, BDCHAVEVINC, "
         "BDCODPLAPADRAO, BDCODTPHI) values (5, " +
         std::to_string(chave) + ", '" + classificacao + "', " + vinc + ", 7, 8);";
}
// A reference row: provision debit and credit, payment debit and credit.
inline std::string ref(int chave, int refcta, const std::string& debProv, const std::string& credProv,
                       const std::string& debPgto = "null", const std::string& credPgto = "null") {
  return "insert into TCONF_CONTAS_ONLINE_REF (BDCODPLANOONLINE, BDCHAVE, BDREFCTA, BDCONTADEBPROV, "
         "BDCONTACREDPROV, BDCONTADEBPGTO, BDCONTACREDPGTO, BDCOPYTITULO) values (5, " +
         std::to_string(chave) + ", " + std::to_string(refcta) + ", " + debProv + ", " + credProv + ", " +
         debPgto + ", " + credPgto + ", 0);";
}
// An entry governed by a configuration.
inline std::string entrada(int lan, int tipo, int chaveTitulo, int chave, const std::string& classifTitulo,
                           const std::string& classifBusca) {
  return "insert into TOL_UPDATE_CONTA (BDCODEMP, BDCHAVELAN, BDTIPOLAN, BDCHAVETITULO, BDCHAVE, "
         "BDCODPLANOONLINE, BDCLASSIFTITULO, BDCLASSIFBUSCA) values (1, " +
         std::to_string(lan) + ", " + std::to_string(tipo) + ", " + std::to_string(chaveTitulo) + ", " +
         std::to_string(chave) + ", 5, '" + classifTitulo + "', '" + classifBusca + "');";
}
inline std::string lancamento(int lan, const std::string& data) {
  return "insert into VKRD_EMPRESAS_TLAN (BDCODEMP, BDCHAVE, BDDEBITO, BDDATA, BDCODPLAPADRAO, BDCODUSU, "
         "BDVALOR, "
         "BDTIPOLAN) values (1, " +
         std::to_string(lan) + ", 1, '" + data + "', 1, 1, 10, 0);";
}

// The title T (10, "1.1.01", two reference rows) governs entry 1 of A (12,
// "1.1.01.001") and entry 3 of another account; L (20) is linked to T, with
// three reference rows, two cost centres and entry 2 under A.
inline std::string tituloComVinculada(const std::string& classificacaoL, const std::string& classifTituloL) {
  return conf(10, "1.1.01") + ref(10, 0, "100", "200") + ref(10, 202401, "101", "201") +
         conf(12, "1.1.01.001") +
         "insert into TCONF_CONTAS_ONLINE (BDCODPLANOONLINE, BDCHAVE, BDCLASSIFICACAO, BDCHAVEVINC, "
         "BDCOPYTITULO, "
         "BDCODPLAPADRAO, BDCODTPHI, BDCONTADEBPROV, BDCONTACREDPROV, BDCODUSU, BDDESCRICAO, BDOBSERVACAO, "
         "BDDATACAD, BDPERCENTUAL) values (5, 20, '" +
         classificacaoL + "', 10, 1, 70, 80, 0, 21, 0, 'O''Brien', 'it''s', '2024-03-05', 2.5);" +
         ref(20, 0, "31", "32") + ref(20, 202401, "33", "null") + ref(20, 202402, "0", "35") +
         "insert into TCONF_CONTAS_ONLINE_CC values (5, 20, 1, 9, 0);"
         "insert into TCONF_CONTAS_ONLINE_CC values (5, 20, 2, null, 202401);" +
         entrada(1, 0, 10, 10, "1.1.01", "1.1.01.001") +
         entrada(2, 0, 20, 20, classifTituloL, "1.1.01.001.02") +
         entrada(3, 0, 10, 10, "1.1.01", "1.1.01.002");
}

}  // namespace zyn::accounting_finance::test
