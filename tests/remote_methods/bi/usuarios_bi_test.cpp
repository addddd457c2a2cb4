// The BI users and object comments on a Firebird server of the test's own
// serving a copy of the test database: users in its security database,
// grants and comments in the database, the maker's lists from the web-SQL
// stand-in and the password from the REST service's recorded transport.

#include "remote_methods/bi/usuarios_bi.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/config/update_state.h"
#include "common/diagnostics/text_log.h"
#include "common/net/http_client.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "platform/thread_registry.h"
#include "support/firebird_server.h"
#include "support/linhas_consulta.h"
#include "support/recording_http_client.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait.h"
#include "support/web_sql_stand_in.h"
#include "vendor_services/senha_bi.h"
#include "vendor_services/util_webservices.h"

namespace zyn::gov_portals {
namespace {

namespace fs = std::filesystem;
using Reply = zyn::test::WebSqlStandIn::Reply;
using Linhas = std::vector<std::string>;
using Fabrica = TUtilitarioServidorZYN_ServidorInterface_Update;

constexpr std::string_view kSenhaSysdba = "Adm!n-1";
constexpr std::string_view kSenhaParceiros = "s3'nha";
constexpr std::string_view kSenhaIntegracao = "Int'3gr@";

Linhas ordenadas(Linhas linhas) {
  std::sort(linhas.begin(), linhas.end());
  return linhas;
}

// The installation: its settings, the connection factory, the maker's
// services and the provisioning over them. `configura` remakes it all with
// other [SERVER] and [BI] keys.
class UsuariosBiTest : public ::testing::Test {
 protected:
  UsuariosBiTest() {
    db_.isql(zyn::test::readFile(ZYN_OBJETOS_BI_TESTE));
    db_.isql(
        "insert into TPERSONALIZACAO (BDCODIGO) values (1001);\n"
        "insert into TDESC_TABLE_BANCO (BDTABLE) values ('TPROXY');\n"
        "insert into TDESC_TABLE_BANCO (BDTABLE) values ('SP_BI_TESTE');\n"
        "insert into TDESC_TABLE_BANCO (BDTABLE) values ('TMP_BI_TESTE');\n"
        "commit;\n");
    servidor_.emplace(kSenhaSysdba);
    configura("PREFIXO_USUARIOS=PARC_\r\n");
    web_.respond([this](const std::string& sql) { return responde(sql); });
  }

  ~UsuariosBiTest() override { bi_.reset(); }

  void configura(const std::string& chavesBI, const std::string& modo = "SERVER") {
    bi_.reset();
    base_.write("ServidorZYN.ini", "[SERVER]\r\nDATABASE=" + db_.file().string() +
                                       "\r\nIP_DNS=127.0.0.1\r\nFIREBIRD_MODE=" + modo +
                                       "\r\nFIREBIRD_PORT=" + std::to_string(servidor_->port()) +
                                       "\r\n[WEBSERVICES]\r\nVELTRA_NIVRA=https://rest.test/veltraNivra/\r\n"
                                       "[BI]\r\n" +
                                       chavesBI);
    const auto segredos =
        base_.write("secrets.conf", "FIREBIRD_SYSDBA_PASSWORD=" + std::string(kSenhaSysdba) + "\n");
    ::chmod(segredos.c_str(), 0600);
    secrets_ = SecretsFile::load(segredos);
    config_ = std::make_unique<ServerConfig>(layout_, sleeper_);
    paths_ = std::make_unique<InstallationPaths>(layout_, IniFile::load(layout_.configFile()));
    fabrica_ = std::make_unique<Fabrica>(Fabrica::Dependencies{
        *config_, secrets_, *paths_,
        MaquinaLocal{[](std::string_view h) { return h == "127.0.0.1"; }, [] { return std::string("pc"); }},
        sleeper_, nullptr});
    webservices_ = std::make_unique<vendor_services::TUtilWebservices_ZYN>(
        vendor_services::TUtilWebservices_ZYN::Ligacoes{&rest_, config_.get(), base_ / "bdcli", {}});
    bi_ = std::make_unique<TPersonalizacaoAutomatica>(
        AmbienteBI{*fabrica_, *config_, threads_, http_, webSql_, settings_, sleeper_,
                   [this](std::string_view texto) {
                     std::lock_guard lock(mutex_);
                     logs_.emplace_back(texto);
                   }},
        vendor_services::criaFonteSenhaBI(*webservices_));
  }

  // The REST service's reply to the password call, enciphered as it sends it.
  void senhaDoServico(const std::string& json) {
    rest_.script([json](const HttpRequest&) {
      HttpResponse r;
      r.status = 200;
      r.body = vendor_services::ecs(json);
      return r;
    });
  }

  Reply responde(const std::string& sql) {
    std::unique_lock lock(mutex_);
    emProcessoNasConsultas_.push_back(settings_.getEmProcessoBI());
    if (sql == TUtilZAZozazavezi::kSelectParceiros) {
      if (bloqueia_) liberado_.wait_for(lock, std::chrono::seconds(60), [this] { return !bloqueia_; });
      return {200, toWin1252(parceiros_)};
    }
    // The service answers in Windows-1252.
    if (sql == TUtilZAZozazavezi::kSelectTabelas) return {200, toWin1252(tabelas_)};
    if (sql == TUtilZAZozazavezi::kSelectCampos) return {200, toWin1252(campos_)};
    return {200, "ERRO: consulta desconhecida"};
  }

  // Runs one provisioning and waits for its end.
  void roda(bool criar) {
    const auto thread = bi_->internalCriaUsuarioBINaPersonalizacaoAutomatica(criar);
    ASSERT_NE(thread, nullptr);
    aguarda(*thread);
  }
  static void aguarda(const platform::WorkerThread& thread) {
    ASSERT_TRUE(zyn::test::waitUntil([&] { return thread.finished(); }, "the provisioning thread to finish",
                                     std::chrono::minutes(2)));
  }

  std::string banco() const {
    return "127.0.0.1/" + std::to_string(servidor_->port()) + ":" + db_.file().string();
  }
  // Opens through the server as the user; none when the log-on fails.
  std::unique_ptr<TSQLConnectionZYN> conecta(std::string_view usuario, std::string_view senha) const {
    auto conexao = std::make_unique<TSQLConnectionZYN>();
    conexao->Params().database = banco();
    conexao->Params().userName = std::string(usuario);
    conexao->Params().password = std::string(senha);
    try {
      conexao->Open();
    } catch (const std::exception&) {
      return nullptr;
    }
    return conexao;
  }
  bool logaComo(std::string_view usuario, std::string_view senha) const {
    return conecta(usuario, senha) != nullptr;
  }
  Linhas linhas(const std::string& sql) const {
    return zyn::test::linhasConsulta(conecta("SYSDBA", kSenhaSysdba).get(), sql, "<null>");
  }
  void executa(const std::string& sql) const { conecta("SYSDBA", kSenhaSysdba)->ExecuteDirect(sql); }
  Linhas usuarios() const { return ordenadas(linhas("select trim(SEC$USER_NAME) from SEC$USERS")); }
  std::string descricaoUsuario(const std::string& usuario) const {
    const Linhas l = linhas("select SEC$DESCRIPTION from SEC$USERS where SEC$USER_NAME = '" + usuario + "'");
    return l.empty() ? "<none>" : l[0];
  }
  Linhas logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }

  zyn::test::TestDatabase db_;
  zyn::test::TempDir base_;
  FakeSleeper sleeper_;
  SystemClock clock_;
  TGravaLogArquivoTXT textLog_{base_ / "log", "ServidorZYN64", clock_};
  platform::ThreadRegistry threads_{textLog_, clock_, sleeper_};
  std::optional<zyn::test::FirebirdServer> servidor_;
  InstallationLayout layout_{base_.path()};
  SecretsFile secrets_;
  std::unique_ptr<ServerConfig> config_;
  std::unique_ptr<InstallationPaths> paths_;
  std::unique_ptr<Fabrica> fabrica_;
  CurlHttpClient http_;
  TSettings settings_{base_ / "update.unx", sleeper_};
  zyn::test::RecordingHttpClient rest_;
  std::unique_ptr<vendor_services::TUtilWebservices_ZYN> webservices_;
  std::unique_ptr<TPersonalizacaoAutomatica> bi_;

  std::mutex mutex_;
  std::condition_variable liberado_;
  bool bloqueia_ = false;
  std::vector<std::string> logs_;
  std::vector<bool> emProcessoNasConsultas_;
  std::string parceiros_ = "Acme;s3'nha;Acme Ltda\r\nBeta;s3'nha;Beta d'Oeste\r\n\"x; drop\";s3'nha;Mau";
  std::string tabelas_ =
      "SP_BI_TESTE;1;1;1;1;Procedimento$#13$#10de teste;select * from SP_BI_TESTE(1);Tela do SP\r\n"
      "vw_bi_teste;1;0;0;0;Visão d'água;;\r\n"
      "TPROXY;1;1;1;1;Proxy do escritório;select * from TPROXY where BDHOST = 'x';Tela do proxy\r\n"
      "NAO_EXISTE;1;0;0;0;x;;\r\n"
      "\"TPROXY; drop\";1;0;0;0;y;;\r\n"
      "TMP_BI_TESTE;1;0;0;0;Temporária;" +
      std::string(5000, 'a') + ";Tela";
  std::string campos_ =
      "TPROXY;BDHOST;Host$#13$#10do proxy\r\n"
      "sp_bi_teste;PRCODIGO;Código d'entrada\r\n"
      "TPROXY;NAO_EXISTE;x\r\n"
      "TPROXY;\"BDHOST; drop\";y";
  // After everything its responder reads and writes: the stand-in's end
  // waits for a query still being answered, which must find them.
  zyn::test::WebSqlStandIn web_;
  WebSqlSettings webSql_ = web_.settings();
};

TEST_F(UsuariosBiTest, ACreatingRunMakesTheMakersUsersWithTheirGrantsAndCommentsAndDropsOnlyItsOwn) {
  for (const char* usuario : {"PARC_OLD", "OUTRO"})
    executa(std::string("create user ") + usuario + " password 'x1'");
  configura("PREFIXO_USUARIOS=PARC_\r\nPROVISIONAMENTO=1\r\n");
  senhaDoServico("{\"senha\":\"Int'3gr@\"}");
  bi_->iniciaConformeConfiguracao();
  const auto threads = threads_.threads();
  ASSERT_EQ(threads.size(), 1u);
  aguarda(*threads[0]);

  EXPECT_EQ(usuarios(), (Linhas{"ACME", "BETA", "INTEGRACOES", "OUTRO", "SYSDBA"}));
  EXPECT_EQ(descricaoUsuario("ACME"), "Acme Ltda");
  EXPECT_EQ(descricaoUsuario("BETA"), "Beta d'Oeste");
  EXPECT_TRUE(logaComo("ACME", kSenhaParceiros));
  EXPECT_TRUE(logaComo("INTEGRACOES", kSenhaIntegracao));
  EXPECT_EQ(linhas("select BDSBI from TPERSONALIZACAO"), Linhas{std::string(kSenhaIntegracao)});
  // The partner reads through the server what its grants allow.
  EXPECT_EQ(zyn::test::linhasConsulta(conecta("ACME", kSenhaParceiros).get(),
                                      "select BDCODIGO from VW_BI_TESTE", ""),
            Linhas{"1001"});

  const std::string objetos =
      "('TPROXY','VW_BI_TESTE','TMP_BI_TESTE','GTT_BI_TESTE','TPEDIDOS_BI_X','TPARAMETRO','TPARCEIRO',"
      "'E_BI_TESTE','SP_BI_TESTE','FN_BI_TESTE')";
  // Each object's privileges in letter order, "OBJECT:PRIVILEGES".
  const auto privilegios = [&](const std::string& usuario) {
    std::map<std::string, std::string> porObjeto;
    for (const std::string& linha :
         linhas("select trim(RDB$RELATION_NAME), trim(RDB$PRIVILEGE) from RDB$USER_PRIVILEGES where RDB$USER "
                "= '" +
                usuario + "' and RDB$RELATION_NAME in " + objetos + " order by 1, 2")) {
      const size_t barra = linha.find('|');
      std::string& p = porObjeto[linha.substr(0, barra)];
      if (p.find(linha[barra + 1]) == std::string::npos) p += linha.substr(barra + 1);
    }
    Linhas r;
    for (const auto& [objeto, p] : porObjeto) r.push_back(objeto + ":" + p);
    return r;
  };
  const Linhas esperados{
      "E_BI_TESTE:G",     "FN_BI_TESTE:X",   "GTT_BI_TESTE:DIRSU",  "SP_BI_TESTE:X", "TMP_BI_TESTE:DIRSU",
      "TPARAMETRO:DIRSU", "TPARCEIRO:DIRSU", "TPEDIDOS_BI_X:DIRSU", "TPROXY:S",      "VW_BI_TESTE:S"};
  EXPECT_EQ(privilegios("ACME"), esperados);
  EXPECT_EQ(privilegios("INTEGRACOES"), esperados);
  EXPECT_EQ(
      linhas("select count(*) from RDB$USER_PRIVILEGES p where p.RDB$USER in ('ACME', 'INTEGRACOES') and "
             "(exists(select 1 from RDB$RELATIONS r where r.RDB$RELATION_NAME = p.RDB$RELATION_NAME and "
             "r.RDB$SYSTEM_FLAG <> 0) or p.RDB$RELATION_NAME starting with 'RDB$')"),
      Linhas{"0"});

  // Comments: a procedure, a view named in lower case, tables, a column
  // and a parameter; CR LF from "$#13$#10", quotes intact.
  EXPECT_EQ(linhas("select RDB$DESCRIPTION from RDB$PROCEDURES where RDB$PROCEDURE_NAME = 'SP_BI_TESTE'"),
            Linhas{"Procedimento\r\nde teste"});
  EXPECT_EQ(ordenadas(linhas("select trim(RDB$RELATION_NAME) || '|' || RDB$DESCRIPTION from RDB$RELATIONS "
                             "where RDB$DESCRIPTION is not null")),
            (Linhas{"TMP_BI_TESTE|Temporária", "TPROXY|Proxy do escritório", "VW_BI_TESTE|Visão d'água"}));
  EXPECT_EQ(linhas("select trim(RDB$RELATION_NAME) || '.' || trim(RDB$FIELD_NAME) || '|' || RDB$DESCRIPTION "
                   "from RDB$RELATION_FIELDS where RDB$DESCRIPTION is not null"),
            Linhas{"TPROXY.BDHOST|Host\r\ndo proxy"});
  EXPECT_EQ(linhas("select trim(RDB$PARAMETER_NAME) || '|' || RDB$DESCRIPTION from RDB$PROCEDURE_PARAMETERS "
                   "where RDB$DESCRIPTION is not null"),
            Linhas{"PRCODIGO|Código d'entrada"});
  EXPECT_EQ(linhas("select BDTABLE, BDDESCRICAOTELA, BDEXEMPLOSQL from TDESC_TABLE_BANCO order by 1"),
            (Linhas{"SP_BI_TESTE|Tela do SP|select * from SP_BI_TESTE(1)", "TMP_BI_TESTE|<null>|<null>",
                    "TPROXY|Tela do proxy|select * from TPROXY where BDHOST = 'x'"}));
  // The example longer than its column: tried again 5 times, then left.
  EXPECT_EQ(sleeper_.sleeps(), TUtilZAZozazavezi::kNovasTentativas);
  EXPECT_EQ(sleeper_.slept(), TUtilZAZozazavezi::kNovasTentativas * TUtilZAZozazavezi::kIntervaloTentativas);

  const Linhas l = logs();
  for (const std::string esperado :
       {"Usuário de BI ignorado, nome inválido: \"x; drop\"",
        "TUtilZAZozazavezi.aplicaPermissoesTabelasDaWeb",
        "Comentário de BI não aplicado, objeto inexistente: \"NAO_EXISTE\"",
        "Comentário de BI não aplicado, objeto inexistente: \"TPROXY; drop\"",
        "TUtilZAZozazavezi.aplicaDescricaoCamposDaWeb",
        "Comentário de BI não aplicado, campo inexistente: \"TPROXY.NAO_EXISTE\"",
        "Comentário de BI não aplicado, campo inexistente: \"TPROXY.BDHOST; drop\""})
    EXPECT_NE(std::find(l.begin(), l.end(), esperado), l.end()) << esperado;
  EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const std::string& linha) {
    return linha.starts_with("TDESC_TABLE_BANCO não atualizada para \"TMP_BI_TESTE\": ");
  }));

  // Marked while it ran, for every query the maker's database got.
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(emProcessoNasConsultas_.size(), 3u);
    EXPECT_EQ(std::count(emProcessoNasConsultas_.begin(), emProcessoNasConsultas_.end(), true), 3);
  }
  EXPECT_FALSE(settings_.getEmProcessoBI());
  // The password call: the installation code, once.
  const auto pedidos = rest_.requests();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].url, "https://rest.test/veltraNivra/getInformacoesZAZozazavezi");
}

// The runs follow one another on one server, each starting from what the
// last one left.
TEST_F(UsuariosBiTest, StaleUsersAreRecreatedAndOnlyTheMakersUsersEverGo) {
  executa("create user ACME password 'velha'");
  executa("create user INTEGRACOES password 'p0'");
  executa("comment on user INTEGRACOES is 'marca'");
  executa("create user PARC_OLD password 'x1'");

  // No password from the service: the integration user stays as it was and
  // is kept; the stale partner is dropped and made again.
  senhaDoServico("{}");
  configura("");  // no prefix
  roda(true);
  EXPECT_TRUE(logaComo("ACME", kSenhaParceiros));
  EXPECT_FALSE(logaComo("ACME", "velha"));
  EXPECT_TRUE(logaComo("INTEGRACOES", "p0"));
  EXPECT_EQ(descricaoUsuario("INTEGRACOES"), "marca");
  EXPECT_EQ(linhas("select BDSBI from TPERSONALIZACAO"), Linhas{"<null>"});
  EXPECT_EQ(usuarios(), (Linhas{"ACME", "BETA", "INTEGRACOES", "PARC_OLD", "SYSDBA"}));

  // The service's password: the integration user is made again with it;
  // a second run with the same password leaves the user as it is.
  senhaDoServico("{\"senha\":\"Int'3gr@\"}");
  roda(true);
  EXPECT_TRUE(logaComo("INTEGRACOES", kSenhaIntegracao));
  EXPECT_EQ(descricaoUsuario("INTEGRACOES"), "<null>");
  executa("comment on user INTEGRACOES is 'mantido'");
  senhaDoServico("{\"senha\":\"Int'3gr@\"}");
  roda(true);
  EXPECT_EQ(descricaoUsuario("INTEGRACOES"), "mantido");

  // An error reply for the partner list ends the run before any change.
  parceiros_ = "ERRO: tabela parceiro indisponível";
  roda(false);
  EXPECT_EQ(usuarios(), (Linhas{"ACME", "BETA", "INTEGRACOES", "PARC_OLD", "SYSDBA"}));
  EXPECT_FALSE(settings_.getEmProcessoBI());

  // Removing: the integration user goes, the partners are still made, and
  // without a prefix no other user goes.
  parceiros_ = "Acme;s3'nha;Acme Ltda\r\nGama;g4ma;Gama";
  roda(false);
  EXPECT_EQ(usuarios(), (Linhas{"ACME", "BETA", "GAMA", "PARC_OLD", "SYSDBA"}));
  EXPECT_TRUE(logaComo("GAMA", "g4ma"));
  // With the prefix, the maker's former partners go too.
  configura("PREFIXO_USUARIOS=parc_\r\n");
  roda(false);
  EXPECT_EQ(usuarios(), (Linhas{"ACME", "BETA", "GAMA", "SYSDBA"}));
}

// The run is a registered thread: the stop's request ends it before its
// first change, and a second run waits for none.
TEST_F(UsuariosBiTest, OneRunAtATimeOnARegisteredThreadThatTheStopEnds) {
  {
    std::lock_guard lock(mutex_);
    bloqueia_ = true;
  }
  const auto primeira = bi_->internalCriaUsuarioBINaPersonalizacaoAutomatica(true);
  ASSERT_NE(primeira, nullptr);
  EXPECT_EQ(bi_->internalCriaUsuarioBINaPersonalizacaoAutomatica(false), nullptr);
  ASSERT_EQ(threads_.threads(), std::vector<std::shared_ptr<platform::WorkerThread>>{primeira});
  threads_.pararThreads();
  {
    std::lock_guard lock(mutex_);
    bloqueia_ = false;
  }
  liberado_.notify_all();
  aguarda(*primeira);
  EXPECT_EQ(usuarios(), Linhas{"SYSDBA"});
  EXPECT_FALSE(settings_.getEmProcessoBI());

  roda(true);
  EXPECT_EQ(usuarios(), (Linhas{"ACME", "BETA", "SYSDBA"}));  // no password: no integration user
}

TEST_F(UsuariosBiTest, TheDatabaseMustBeOnAServerElseOneLogLineAndNoChange) {
  const struct {
    std::string chaves;
    std::string modo;
    std::string banco;
  } casos[] = {
      {"", "EMBEDDED", ""},
      {"BANCO=/dados/zyn.fdb\r\n", "SERVER", ""},
      {"", "SERVER", "<servidor>"},
      {"BANCO= 10.0.0.5/3050:/dados/zyn.fdb \r\n", "EMBEDDED", "10.0.0.5/3050:/dados/zyn.fdb"},
  };
  for (const auto& caso : casos) {
    configura(caso.chaves, caso.modo);
    EXPECT_EQ(bi_->bancoBI(), caso.banco == "<servidor>" ? banco() : caso.banco) << caso.chaves << caso.modo;
  }

  configura("PROVISIONAMENTO=1\r\nPREFIXO_USUARIOS=SYS\r\n", "EMBEDDED");
  bi_->iniciaConformeConfiguracao();
  EXPECT_EQ(logs(), Linhas{std::string(TPersonalizacaoAutomatica::kMensagemEmbutido)});
  EXPECT_EQ(threads_.size(), 0u);
  EXPECT_TRUE(web_.received().empty());
  EXPECT_FALSE(settings_.getEmProcessoBI());
  EXPECT_EQ(usuarios(), Linhas{"SYSDBA"});

  // Off: nothing, not even the line.
  configura("PROVISIONAMENTO=0\r\n");
  bi_->iniciaConformeConfiguracao();
  EXPECT_EQ(logs().size(), 1u);
  EXPECT_EQ(threads_.size(), 0u);
}

}  // namespace
}  // namespace zyn::gov_portals
