// The proxies of this server's own methods (TZYNMetodosClient) and of the
// push server (TMetodosPushZYNServiceClient): their tables against the
// ServidorZYN64 program itself, and their calls against stand-ins that
// record what arrives by ordinal.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client_proxies/datasnap_util.h"
#include "client_proxies/metodos_push_zyn_client.h"
#include "client_proxies/zyn_metodos_client.h"
#include "servidor_vivo.h"
#include "support/sibling_stand_in.h"

namespace zyn::proxies::test {
namespace {

// The table's methods that the server does not publish: the ones that carry
// an object without a wire form, then the ones no part of the server
// registers yet. One name a line; a method the server gains leaves the list.
const std::set<std::string> kAusentesNoServidor = {
    // objects without a wire form
    "OnTerminateExecThread",
    "IniciaTransacaoCommandText",
    "FinalizaTransacaoCommandText",
    "ExecuteCommandText",
    "CreateNewConnectionQuery",
    "ExecuteNewConnectionCommandText",
    // in the client's table only: the server has no such method
    "getConexoesAtivas",
};

DataSnapParams paraStandIn(const zyn::test::SiblingStandIn& standIn) {
  DataSnapParams p;
  p.hostName = "127.0.0.1";
  p.port = standIn.port();
  p.dsAuthenticationUser = zyn::test::SiblingStandIn::kUser;
  p.dsAuthenticationPassword = zyn::test::SiblingStandIn::kKey;
  return p;
}

TEST(ZYNMetodosProxy, TheTablesHoldEveryMethodOfBothClassesOnce) {
  EXPECT_EQ(metodosZYNMetodos().size(), 197u);
  EXPECT_EQ(TZYNMetodosClient::classInfo().methods.size(), 197u);
  EXPECT_EQ(metodosPushZYN().size(), 105u);
  EXPECT_EQ(TMetodosPushZYNServiceClient::classInfo().methods.size(), 105u);
  for (const auto& m : metodosZYNMetodos()) EXPECT_NE(m.nome, "SaveLogMutex");
  // The one value always sent is no parameter of the proxy method.
  const auto& info = TMetodosPushZYNServiceClient::classInfo();
  const auto omie = std::find_if(info.methods.begin(), info.methods.end(),
                                 [](const auto& m) { return m.name == "CriaThreadImportOmieEmpresa"; });
  ASSERT_NE(omie, info.methods.end());
  EXPECT_EQ(omie->parameterTypes.size(), 7u);
}

// Every TZYNMetodos method the server publishes is in the table and passes
// the validation; the table's methods the server lacks are kAusentesNoServidor.
TEST(ZYNMetodosLive, EveryPublishedMethodIsInTheTableAndValidates) {
  ServidorVivo servidor;
  auto conexao = servidor.conecta();

  std::set<std::string> publicados;
  {
    TDSAdminClient admin(conexao.get());
    for (const zyn::JsonValue& nome : admin.ListMethods("TZYNMetodos")->elements()) {
      const std::string& completo = nome.text();
      publicados.insert(completo.substr(completo.rfind('.') + 1));
    }
  }
  publicados.erase("SaveLogMutex");  // no proxy method

  std::set<std::string> naTabela;
  for (const auto& m : metodosZYNMetodos()) naTabela.insert(m.nome);

  std::vector<std::string> foraDaTabela, naoValidados;
  for (const std::string& metodo : publicados) {
    if (!naTabela.contains(metodo)) {
      foraDaTabela.push_back(metodo);
      continue;
    }
    try {
      TDataSnapUtil::validarMetodoRemotoParaClasse<TZYNMetodosClient>(conexao.get(), metodo);
    } catch (const std::exception& e) {
      naoValidados.push_back(metodo + ": " + e.what());
    }
  }
  EXPECT_EQ(foraDaTabela, std::vector<std::string>{}) << "published by the server, missing from the table";
  EXPECT_EQ(naoValidados, std::vector<std::string>{}) << "in the table, refused by the validation";

  std::vector<std::string> ausentesNaoListados, listadosPublicados;
  for (const std::string& metodo : naTabela)
    if (!publicados.contains(metodo) && !kAusentesNoServidor.contains(metodo))
      ausentesNaoListados.push_back(metodo);
  for (const std::string& metodo : kAusentesNoServidor)
    if (publicados.contains(metodo)) listadosPublicados.push_back(metodo);
  EXPECT_EQ(ausentesNaoListados, std::vector<std::string>{})
      << "the server lacks these, and kAusentesNoServidor does not list them";
  EXPECT_EQ(listadosPublicados, std::vector<std::string>{})
      << "the server publishes these: take them out of kAusentesNoServidor";

  // An object-carrying method fails at preparation with the server's error.
  TZYNMetodosClient proxy(conexao.get());
  EXPECT_THROW(proxy.CreateNewConnectionQuery(), rpc::RemoteException);
  // A list of texts travels as the JSON array the server registers, none as
  // null: the server takes both (TZYNMetodos writes no import file, so it
  // answers false rather than a parameter error).
  EXPECT_FALSE(proxy.GerarExternalFile(7, std::vector<std::string>{"linha 1", "linha 2"}));
  EXPECT_FALSE(proxy.GerarExternalFile(8, std::nullopt));
  EXPECT_EQ(proxy.GetCodigoPersonalizacao(), "4321");

  // The product lookup of one dependent: the caches go as lists of texts
  // (their products cannot travel, so the server takes them as empty) and
  // the var list comes back as the keys of the server's entry cache.
  EXPECT_TRUE(publicados.contains("AtualizarDadosDao"));
  const auto dependente = zyn::JsonValue::parse(
      R"({"Registros":[{"BDCODSAIDA":"S1","BDORDVINCPRO":1,"BDCODPROD":7,"BDORIGEMPROD":2,)"
      R"("BDDESCPROD":"cliente","BDSESSAO":0,"BDEDITCHAVE":0},)"
      R"({"BDCODPRODARQ":"E1","BDCNPJTER":"111","BDIETER":"X","BDNOMETER":"FORN","BDCODTER":4,)"
      R"("BDCODPROD":77,"BDDESCPROD":"cliente","BDORDVINCPRO":1,"BDCODPRODVINC":0,"BDSESSAO":0,)"
      R"("BDEDITCHAVE":0,"BDORIGEMPROD":1}]})");
  ASSERT_TRUE(dependente.has_value());
  ListaDeTextos entrada = std::vector<std::string>{"VELHA"};
  const JsonResult registros = proxy.AtualizarDadosDao(*dependente, true, 7, 8, 1, 1, false,
                                                       std::vector<std::string>{"S1"}, std::nullopt, entrada);
  ASSERT_TRUE(registros);
  ASSERT_EQ(registros->elements().size(), 2u);
  EXPECT_EQ(registros->elements()[0].find("BDCODPROD")->toJson(), "-1");
  EXPECT_EQ(registros->elements()[1].find("BDCODPROD")->toJson(), "77");
  EXPECT_EQ(entrada, (ListaDeTextos{std::vector<std::string>{"7|E1"}}));
}

// A stand-in of this server's TZYNMetodos, registered from the proxy's
// table, that counts the descriptions it gives per method.
class ZYNMetodosStandInTest : public ::testing::Test {
 protected:
  ZYNMetodosStandInTest() { conexao_.open(); }

  int descricoes(const std::string& metodo) {
    std::lock_guard lock(mutex_);
    return descricoes_[metodo];
  }

  std::mutex mutex_;
  std::map<std::string, int> descricoes_;
  zyn::test::SiblingStandIn standIn_{[this](rpc::ClassRegistry& registry, zyn::test::SiblingScript& script) {
    zyn::test::registerTable(registry, script, "TZYNMetodos", metodosZYNMetodos());
    auto* dsAdmin = const_cast<rpc::ServerClass*>(registry.find("DSAdmin"));
    rpc::MethodInfo contado = *dsAdmin->findMethod("DescribeMethod");
    contado.invoke = [this, interno = contado.invoke](const rpc::InstanceSource& instance,
                                                      std::vector<rpc::Argument>& args,
                                                      rpc::CallbackChannel* channel) {
      {
        std::lock_guard lock(mutex_);
        ++descricoes_[args.at(0).value.text()];
      }
      return interno(instance, args, channel);
    };
    dsAdmin->addMethod(std::move(contado));
  }};
  DataSnapConnection conexao_{paraStandIn(standIn_)};
};

TEST_F(ZYNMetodosStandInTest, SetStatusProcessoQueltPreparesOnceAndSendsItsSixValuesInOrder) {
  TZYNMetodosClient proxy(&conexao_);
  proxy.SetStatusProcessoQuelt(11, 22, 33, 44, "Processo realizado.", 3);
  proxy.SetStatusProcessoQuelt(1, 2, 3, 4, "outro", 6);
  EXPECT_EQ(descricoes("TZYNMetodos.SetStatusProcessoQuelt"), 1);

  const auto chamadas = standIn_.calls();
  ASSERT_EQ(chamadas.size(), 2u);
  EXPECT_EQ(chamadas[0].method, "TZYNMetodos.SetStatusProcessoQuelt");
  const auto& v = chamadas[0].args;
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].text(), "11");  // schedule
  EXPECT_EQ(v[1].text(), "22");  // plan
  EXPECT_EQ(v[2].text(), "33");  // company, third
  EXPECT_EQ(v[3].text(), "44");  // order
  EXPECT_EQ(v[4].text(), "Processo realizado.");
  EXPECT_EQ(v[5].text(), "3");
  EXPECT_EQ(chamadas[1].args[2].text(), "3");
}

TEST_F(ZYNMetodosStandInTest, ValidarSenhaCertificadoReadsTheOutTextAndAFailedCallLeavesItEmpty) {
  TZYNMetodosClient proxy(&conexao_);
  auto resposta = [](const char* mensagem, bool valida) {
    zyn::JsonValue v = zyn::JsonValue::array();
    v.append(zyn::JsonValue::string(mensagem));
    v.append(zyn::JsonValue::boolean(valida));
    return v;
  };
  zyn::test::SiblingScript& script = standIn_.script();
  script.answer("TZYNMetodos.ValidarSenhaCertificado", resposta("Senha inválida para o certificado", false));
  script.fail("TZYNMetodos.ValidarSenhaCertificado", "serviço de assinatura parado");
  script.answer("TZYNMetodos.ValidarSenhaCertificado", resposta("", true));
  std::string mensagem = "antiga";
  EXPECT_FALSE(proxy.ValidarSenhaCertificado("0A1B", "errada", mensagem));
  EXPECT_EQ(mensagem, "Senha inválida para o certificado");
  EXPECT_THROW(proxy.ValidarSenhaCertificado("0A1B", "certa", mensagem), rpc::RemoteException);
  EXPECT_EQ(mensagem, "");
  mensagem = "antiga";
  EXPECT_TRUE(proxy.ValidarSenhaCertificado("0A1B", "certa", mensagem));
  EXPECT_EQ(mensagem, "");
  // The out text is never sent.
  const auto chamadas = standIn_.calls();
  ASSERT_EQ(chamadas.size(), 3u);
  EXPECT_EQ(chamadas[0].args.size(), 2u);
  EXPECT_EQ(descricoes("TZYNMetodos.ValidarSenhaCertificado"), 1);
}

TEST_F(ZYNMetodosStandInTest, ListsOfTextsTravelAsArraysOrNullAndTheVarListIsReplaced) {
  TZYNMetodosClient proxy(&conexao_);
  auto array = [](std::vector<std::string> textos) {
    zyn::JsonValue v = zyn::JsonValue::array();
    for (auto& t : textos) v.append(zyn::JsonValue::string(std::move(t)));
    return v;
  };
  zyn::JsonValue resposta = zyn::JsonValue::array();
  resposta.append(array({"novo 1", "novo 2"}));  // prCacheEntrada
  resposta.append(zyn::JsonValue::array());      // the result
  standIn_.script().answer("TZYNMetodos.AtualizarDadosDao", resposta);
  zyn::JsonValue nula = zyn::JsonValue::array();
  nula.append({});
  nula.append(zyn::JsonValue::array());
  standIn_.script().answer("TZYNMetodos.AtualizarDadosDao", nula);

  ListaDeTextos entrada = std::vector<std::string>{"velho"};
  const JsonResult r = proxy.AtualizarDadosDao(zyn::JsonValue::object(), true, 1, 2, 3, 4, false,
                                               std::vector<std::string>{"a", "b"}, std::nullopt, entrada);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->isArray());
  EXPECT_EQ(entrada, (std::vector<std::string>{"novo 1", "novo 2"}));
  proxy.AtualizarDadosDao(zyn::JsonValue::object(), true, 1, 2, 3, 4, false, std::nullopt, std::nullopt,
                          entrada);
  EXPECT_EQ(entrada, std::nullopt);

  const auto v = standIn_.calls().at(0).args;
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[7].toJson(), R"(["a","b"])");
  EXPECT_TRUE(v[8].isNull());
  EXPECT_EQ(v[9].toJson(), R"(["velho"])");
}

// The push server's stand-in, registered from the proxy's table.
class PushProxyTest : public ::testing::Test {
 protected:
  PushProxyTest() {
    conexao_.open();
    proxy_ = std::make_unique<TMetodosPushZYNServiceClient>(&conexao_);
  }
  zyn::test::PushStandIn push_;
  DataSnapConnection conexao_{paraStandIn(push_)};
  std::unique_ptr<TMetodosPushZYNServiceClient> proxy_;
};

TEST_F(PushProxyTest, ProcessoEcacTerminouSendsNothingAndFillsItsFourOutsAndTheResult) {
  zyn::JsonValue resposta = zyn::JsonValue::array();
  resposta.append(zyn::JsonValue::number(int64_t{7}));
  resposta.append(zyn::JsonValue::string("Baixas importadas"));
  resposta.append(zyn::JsonValue::string("ECAC"));
  resposta.append(zyn::JsonValue::boolean(true));
  resposta.append(zyn::JsonValue::boolean(true));
  push_.script().answer("TMetodosPushZYNService.ProcessoEcacTerminou", resposta);
  int32_t status = 0;
  std::string msg = "antiga", categoria = "antiga";
  bool fatal = false;
  EXPECT_TRUE(proxy_->ProcessoEcacTerminou(status, msg, categoria, fatal));
  EXPECT_EQ(status, 7);
  EXPECT_EQ(msg, "Baixas importadas");
  EXPECT_EQ(categoria, "ECAC");
  EXPECT_TRUE(fatal);
  ASSERT_EQ(push_.calls().size(), 1u);
  EXPECT_TRUE(push_.calls()[0].args.empty());
}

TEST_F(PushProxyTest, CriaThreadImportOmieEmpresaSendsZeroFirstAndTheCompanySecond) {
  proxy_->CriaThreadImportOmieEmpresa(42, "12345678000199", "ISENTO", "app-key", "segredo", "01/01/2024",
                                      "31/01/2024");
  const auto v = push_.calls().at(0).args;
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0].text(), "0");
  EXPECT_EQ(v[1].text(), "42");
  EXPECT_EQ(v[2].text(), "12345678000199");
  EXPECT_EQ(v[7].text(), "31/01/2024");
  // Its user closes the link before freeing the proxy.
  conexao_.close();
  EXPECT_NO_THROW(proxy_.reset());
}

TEST_F(PushProxyTest, TheCardPostingsAnswerIsParsedFromItsText) {
  const std::string metodo = "TMetodosPushZYNService.AlterarStatusIntegradoLancamentosCartaoCredito";
  push_.script().answer(metodo, zyn::JsonValue::string("não é JSON"));
  push_.script().answer(metodo, zyn::JsonValue::string(R"({"integrados":3})"));
  EXPECT_EQ(proxy_->AlterarStatusIntegradoLancamentosCartaoCredito(zyn::JsonValue::array()), nullptr);
  const JsonResult objeto = proxy_->AlterarStatusIntegradoLancamentosCartaoCredito(zyn::JsonValue::array());
  ASSERT_TRUE(objeto);
  ASSERT_TRUE(objeto->isObject());
  EXPECT_EQ(objeto->toJson(), R"({"integrados":3})");
  // The caller's own: a later call leaves it as it was.
  proxy_->AlterarStatusIntegradoLancamentosCartaoCredito(zyn::JsonValue::array());
  EXPECT_EQ(objeto->toJson(), R"({"integrados":3})");
}

TEST_F(PushProxyTest, Int64AndMoneyAnswersArriveExactly) {
  constexpr int64_t k2a40 = int64_t{1} << 40;
  push_.script().answer("TMetodosPushZYNService.GetMemUsadaMB", rpc::encodeInt64(k2a40));
  EXPECT_EQ(proxy_->GetMemUsadaMB(), k2a40);
  push_.script().answer("TMetodosPushZYNService.CriaThreadEnvioDAS",
                        rpc::encodeCurrency(*Money::parse("1234.5678")));
  EXPECT_EQ(proxy_->CriaThreadEnvioDAS(5, zyn::JsonValue::array(), zyn::JsonValue::object()).toString(),
            "1234.5678");
  // Money parameters travel exactly too.
  proxy_->GetBaixasECAC("1", "2985", "01/01/2024", "31/01/2024", *Money::parse("0.0001"),
                        *Money::parse("99999.9999"), 0);
  const auto v = push_.calls().back().args;
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[4].text(), "0.0001");
  EXPECT_EQ(v[5].text(), "99999.9999");
}

TEST_F(PushProxyTest, APushMethodValidatesAgainstTheStandIn) {
  EXPECT_NO_THROW(TDataSnapUtil::validarMetodoRemotoParaClasse<TMetodosPushZYNServiceClient>(
      &conexao_, "GetStatusProcesso"));
  EXPECT_NO_THROW(TDataSnapUtil::validarMetodoRemotoParaClasse<TMetodosPushZYNServiceClient>(
      &conexao_, "ProcessoEcacTerminou"));
}

}  // namespace
}  // namespace zyn::proxies::test
