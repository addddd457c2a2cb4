// The key services as clients call them: over TCP with the C++ client and
// over HTTP with curl, against a real server on a fresh database.

#include <climits>
#include <mutex>
#include <set>
#include <thread>

#include "metodos_fixture.h"
#include "support/json_args.h"

namespace zyn::remote_methods::test {
namespace {

using rpc::test::json;
using rpc::test::kKey;
using rpc::test::kUser;

using zyn::test::n;
using zyn::test::s;

// Fixture whose helpers share one client, opened on the first call, plus a list of the statements
// the key generator runs, filled under a mutex.
class ServicosChavesTest : public MetodosRpcFixture {
 protected:
  // Connects on first use and keeps the client, then takes the last element of the reply and reads
  // its JSON text as an int: a reply ending in 5 gives "5" and then 5. std::stoi throws if that
  // text is not a number.
  int32_t chamar(std::string_view classe, std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    if (!client_) client_ = connect();
    return std::stoi(client_->call(classe, metodo, std::move(args)).back().toJson());
  }
  int32_t zyn(std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    return chamar("TZYNMetodos", metodo, std::move(args));
  }
  int32_t contab(std::string_view metodo, std::vector<zyn::JsonValue> args = {}) {
    return chamar("TContabilidadeMetodos", metodo, std::move(args));
  }
  // The plan 1 and user 1 that lancamento's inserts refer to through BDCODPLAPADRAO and BDCODUSU.
  void cadastrosDoTesteDeInsert() {
    inst.executar("insert into PLANOS_TPLA (BDCODPLAPADRAO, BDCODTPLA) values (1, 1)");
    inst.executar("insert into TUSUARIO (BDCODUSU) values (1)");
  }
  // One entry with the given company and key; debit, plan, user, value and type are all 1, and the
  // date is the current date.
  void lancamento(const char* tabela, int empresa, int chave) {
    inst.executar(
        std::string("insert into ") + tabela +
        " (BDCODEMP, BDCHAVE, BDDEBITO, BDDATA, BDCODPLAPADRAO, BDCODUSU, BDVALOR, BDTIPOLAN) values (" +
        std::to_string(empresa) + ", " + std::to_string(chave) + ", 1, current_date, 1, 1, 1, 1)");
  }
  // Every statement the key generator's own connection runs from now on.
  void observarGerador() {
    // The callback can run on threads other than the test's, so it appends under sqlsMutex_, the
    // same lock sqls() takes.
    globais.geraChaves().setStatementObserver([this](std::string_view sql) {
      std::lock_guard lock(sqlsMutex_);
      sqls_.emplace_back(sql);
    });
  }
  // Returns a copy taken under the lock, so callers iterate without holding it.
  std::vector<std::string> sqls() {
    std::lock_guard lock(sqlsMutex_);
    return sqls_;
  }

  std::unique_ptr<rpc::RpcClient> client_;
  std::mutex sqlsMutex_;
  std::vector<std::string> sqls_;
};

// The cases of the generator and the key lists, each one a service call.
TEST_F(ServicosChavesTest, KeyCasesOverTcp) {
  cadastrosDoTesteDeInsert();
  // Company 5 has key 20 in the trash table and 10 in the entries table; the contábil key case
  // answers 21, one past the higher of the two.
  inst.executar("insert into VKRD_LX_EMPRESAS_TLAN (BDCODEMP, BDCHAVE) values (5, 20)");
  lancamento("VKRD_EMPRESAS_TLAN", 5, 10);
  inst.executar("insert into VEF_BASE_TPLATROCA (BDCODPLATROCA) values (41)");
  // With 41 as the highest real code and 999999 left out, a block of 3 ends at 44 and the next
  // single code is 45.
  inst.executar("insert into VEF_BASE_TPLATROCA (BDCODPLATROCA) values (999999)");
  // A block of 10 over product 500 covers 501 to 510 and answers 501; the following single key is
  // 511.
  inst.executar("insert into TCADPRO (BDCODPROD) values (500)");
  inst.executar("insert into TPROCESSO_JUDADM (BDCODEMP, BDCODPROCESSO) values (3, 40)");
  inst.executar("insert into TPLANO_PADRAO (BDCODPLAPADRAO) values (1)");
  inst.executar("insert into TDARFPADRAO (BDCODEMP, BDCHAVEDARF) values (2, 8)");

  struct Caso {
    const char* classe;
    const char* metodo;
    std::vector<zyn::JsonValue> args;
    int32_t esperado;
  };
  // The cases run in order on one client and share the server's counters, so each expectation
  // depends on the calls before it; moving or removing a case changes the numbers after it.
  const Caso casos[] = {
      // empty table: the first key is 1
      {"TZYNMetodos", "getChaveBlocoNotas", {}, 1},
      // a block of 5 answers its last key; the next single key follows it
      {"TContabilidadeMetodos", "GetChaveExportaMorvex", {n(5)}, 5},
      {"TContabilidadeMetodos", "GetChaveExportaMorvex", {n(1)}, 6},
      // a count below 1 reserves one key
      {"TContabilidadeMetodos", "GetChaveExportaMorvex", {n(0)}, 7},
      // the trash table's higher key wins
      {"TContabilidadeMetodos", "GetChaveLancamentoContabil", {n(5), n(1), s("")}, 21},
      // a requested key is answered as given and only raises the counter
      {"TZYNMetodos", "GetChave_VEF_BASE_TCONFGIAST", {n(100), n(1)}, 100},
      {"TZYNMetodos", "GetChave_VEF_BASE_TCONFGIAST", {n(30), n(1)}, 30},
      {"TZYNMetodos", "GetChave_VEF_BASE_TCONFGIAST", {n(0), n(1)}, 101},
      // parent values of one table have counters of their own
      {"TContabilidadeMetodos", "GetChaveBloqueioContas", {n(1), n(2), n(1)}, 1},
      {"TContabilidadeMetodos", "GetChaveBloqueioContas", {n(2), n(1), n(1)}, 1},
      {"TContabilidadeMetodos", "GetChaveBloqueioContas", {n(1), n(2), n(1)}, 2},
      // key lists: a block of 3 on an empty table
      {"TZYNMetodos", "GetCodigo_CadCertificado", {n(0), n(3)}, 4},
      {"TZYNMetodos", "GetChaveContratoImobiliario", {n(0), n(8), n(3)}, 3},
      // key lists: a requested 50 over a stored 40, then the next, then the value as it stands
      {"TZYNMetodos", "GetChaveProcesso", {n(50), n(3)}, 50},
      {"TZYNMetodos", "GetCodigoTerceiroEmp", {n(6), n(0)}, 1},
      {"TZYNMetodos", "GetCodigoTerceiroEmp", {n(6), n(-1)}, 1},
      // counters: the placeholder 999999 is left out of the seed
      {"TZYNMetodos", "GetCodigoPlanoTroca", {n(3)}, 44},
      {"TZYNMetodos", "GetCodigoPlanoTroca", {n(1)}, 45},
      // product codes: the first of the block
      {"TZYNMetodos", "GetChaveProdutoCadastro", {n(10)}, 501},
      {"TZYNMetodos", "GetChaveProdutoCadastro", {n(1)}, 511},
      // the shared key makers
      {"TZYNMetodos", "GetChave_Darf", {n(2)}, 9},
      {"TZYNMetodos", "GetChave_Darf", {n(2)}, 10},
      {"TZYNMetodos", "GetCodigoBem", {n(4), n(3)}, 3},
      {"TZYNMetodos", "GetCodigoBem", {n(4), n(1)}, 4},
      {"TZYNMetodos", "GetConta", {n(1)}, 2},
      {"TZYNMetodos", "GetCodigoFatConv", {n(1), n(9), n(2)}, 2},
      {"TZYNMetodos", "GetCodigoFatConv", {n(1), n(9), n(1)}, 3},
  };
  for (const auto& c : casos) {
    // Failures name the method and its arguments, since all cases share one EXPECT.
    SCOPED_TRACE(std::string(c.metodo) + " " + rpc::test::text(c.args));
    EXPECT_EQ(chamar(c.classe, c.metodo, c.args), c.esperado);
  }
  // Only plan 1 is registered, so GetConta on plan 9 fails, and the server's message reaches the
  // client as the RemoteException text; ADD_FAILURE catches a call that returns.
  try {
    zyn("GetConta", {n(9)});
    ADD_FAILURE() << "no error";
  } catch (const rpc::RemoteException& e) {
    EXPECT_EQ(std::string(e.what()), "Plano de contas 9 não cadastrado!");
  }
}

// The other session's row at 67 is uncommitted, so the service cannot see it through a select and
// runs into it while probing. The expected 60 + 50 + 2 = 112 is the last key of a block of 2
// placed 50 above the highest committed key, 60.
TEST_F(ServicosChavesTest, ProbeCollisionMovesTheStartOverTcp) {
  cadastrosDoTesteDeInsert();
  lancamento("VKRD_EMPRESAS_TLAN", 9, 60);
  // Another session's uncommitted entry at start + 7.
  auto outra = inst.conexao();
  TDBXTransaction* transacao = outra->BeginTransaction();
  outra->ExecuteDirect(
      "insert into VKRD_EMPRESAS_TLAN (BDCODEMP, BDCHAVE, BDDEBITO, BDDATA, BDCODPLAPADRAO, "
      "BDCODUSU, BDVALOR, BDTIPOLAN) values (9, 67, 1, current_date, 1, 1, 1, 1)");
  EXPECT_EQ(contab("GetChaveLancamentoContabil", {n(9), n(2), s("")}), 60 + 50 + 2);
  // After the commit the table holds the two real rows, 60 and 67, and nothing the probe wrote.
  outra->CommitFreeAndNil(transacao);
  EXPECT_EQ(inst.escalar("select count(*) from VKRD_EMPRESAS_TLAN"), "2");
}

TEST_F(ServicosChavesTest, LancamentoContabilContinuesAboveDeletedEntriesOverHttp) {
  cadastrosDoTesteDeInsert();
  inst.executar("insert into VKRD_LX_EMPRESAS_TLAN (BDCODEMP, BDCHAVE) values (7, 900)");
  lancamento("VKRD_EMPRESAS_TLAN", 7, 850);
  // user:key for curl's basic authentication.
  const std::string credenciais = std::string(kUser) + ":" + kKey;
  // The body is the JSON array of arguments. Company 7 has 900 in the trash table, above its 850
  // entry, so a block of 5 covers 901 to 905 and answers 905.
  const auto resposta = curl({"-u", credenciais, "-X", "POST", "--data-binary", R"([7,5,""])",
                              url("TContabilidadeMetodos/GetChaveLancamentoContabil")});
  EXPECT_EQ(resposta.status, 200);
  EXPECT_EQ(resposta.body, R"({"result":[905]})");
  // The probe's rows are gone.
  EXPECT_EQ(inst.escalar("select count(*) from VKRD_EMPRESAS_TLAN"), "1");

  // A refused name answers an error, over HTTP too.
  const auto erro =
      curl({"-u", credenciais, "-X", "POST", "--data-binary", R"(["TNAOEXISTE","BDCODEMP","7","BDCHAVE",1])",
            url("TZYNMetodos/GetChaveNoServidor")});
  // On failure the HTTP answer carries the message under "error" and the exception's class under
  // "class"; the ASSERT stops the test before find's result is dereferenced.
  const auto corpo = json(erro.body);
  ASSERT_NE(corpo.find("error"), nullptr) << erro.body;
  EXPECT_EQ(corpo.find("error")->text(), "A tabela TNAOEXISTE não existe no banco de dados.") << erro.body;
  EXPECT_EQ(corpo.find("class")->text(), "Exception");
}

// 16 clients each call the service 200 times on their own connection and insert every key they
// get. 3200 distinct keys whose lowest is 1 and highest is 3200 means no key came twice and none
// was skipped.
TEST_F(ServicosChavesTest, ParallelClientsGetEveryKeyOnceWithoutGaps) {
  constexpr int kClientes = 16;
  constexpr int kChamadas = 200;
  std::vector<std::vector<int32_t>> chaves(kClientes);
  // An exception thrown out of a std::thread would end the process, so each thread keeps its error
  // text here and the test checks the texts after the join.
  std::vector<std::string> falhas(kClientes);
  std::vector<std::thread> threads;
  for (int c = 0; c < kClientes; ++c) {
    threads.emplace_back([&, c] {
      try {
        auto client = connect();
        auto conexao = inst.conexao();
        TSQLQueryZYN insert(conexao.get());
        insert.setSQL("insert into VKRD_CONFIG_BLOQUEIO_AUTO (BDCHAVE) values (:BDCHAVE)");
        for (int i = 0; i < kChamadas; ++i) {
          const int32_t chave =
              std::stoi(client->call("TContabilidadeMetodos", "GetChaveBloqAuto", {n(1)}).back().toJson());
          insert.ParamByName("BDCHAVE").setInt64(chave);
          insert.ExecSQL();
          chaves[c].push_back(chave);
        }
      } catch (const std::exception& e) {
        falhas[c] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& f : falhas) EXPECT_EQ(f, "");
  std::set<int32_t> todas;
  for (const auto& lista : chaves) todas.insert(lista.begin(), lista.end());
  ASSERT_EQ(todas.size(), size_t{kClientes * kChamadas});
  EXPECT_EQ(*todas.begin(), 1);
  EXPECT_EQ(*todas.rbegin(), kClientes * kChamadas);
  // The database has to agree: the distinct count, the row count and the highest key are all 3200.
  EXPECT_EQ(inst.escalar("select count(distinct BDCHAVE) || ' ' || count(*) || ' ' || max(BDCHAVE) "
                         "from VKRD_CONFIG_BLOQUEIO_AUTO"),
            "3200 3200 3200");
}

TEST_F(ServicosChavesTest, ChaveNoServidorRefusesUnknownNamesAndNonLiteralValues) {
  // The observer starts before the refused calls, so every statement the generator runs during
  // them is recorded and checked below.
  observarGerador();
  struct Caso {
    std::string tabela, campos, valores, chave;
    std::string mensagem;
  };
  // In turn: an unknown table, an unknown field, a value that is not a plain literal, two values
  // split by ';' for one field, and a table name with extra text.
  const Caso casos[] = {
      {"TNAOEXISTE", "BDCODEMP", "7", "BDCODGRPECO", "A tabela TNAOEXISTE não existe no banco de dados."},
      {"VKRD_BASE_TGRPECO", "BDNAOEXISTE", "7", "BDCODGRPECO",
       "O campo BDNAOEXISTE não existe na tabela VKRD_BASE_TGRPECO."},
      {"VKRD_BASE_TGRPECO", "BDCODEMP", "7) or (1=1", "BDCODGRPECO",
       "Valor inválido para o campo BDCODEMP: \"7) or (1=1\"."},
      {"VKRD_BASE_TGRPECO", "BDCODEMP", "7;8", "BDCODGRPECO",
       "A quantidade de valores (2) difere da quantidade de "
       "campos (1)."},
      {"VKRD_BASE_TGRPECO where 1=1", "BDCODEMP", "7", "BDCODGRPECO",
       "Nome de tabela inválido: \"VKRD_BASE_TGRPECO where 1=1\"."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tabela + " " + c.valores);
    try {
      zyn("GetChaveNoServidor", {s(c.tabela), s(c.campos), s(c.valores), s(c.chave), n(1)});
      ADD_FAILURE() << "no error";
    } catch (const rpc::RemoteException& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
  }
  // None of the generator's statements contains the refused names or the "1=1" text, so each
  // refusal happened before any SQL was built from the input.
  for (const auto& sql : sqls()) {
    EXPECT_EQ(sql.find("NAOEXISTE"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("1=1"), std::string::npos) << sql;
  }

  // With "7" it shares the counter of the economic-group service of company 7.
  inst.executar("insert into VKRD_BASE_TGRPECO (BDCODEMP, BDCODGRPECO) values (7, 4)");
  // Company 7's stored group 4 gives 5. The lower-case table name is accepted, and its 2 keys, 6
  // and 7, answer 7 from the same counter, so the group service goes on at 8.
  EXPECT_EQ(contab("GetChaveGrupoEconomicoContabil", {n(7), n(1)}), 5);
  EXPECT_EQ(
      zyn("GetChaveNoServidor", {s("vkrd_base_tgrpeco"), s("BDCODEMP"), s("7"), s("BDCODGRPECO"), n(2)}), 7);
  EXPECT_EQ(contab("GetChaveGrupoEconomicoContabil", {n(7), n(1)}), 8);
}

TEST_F(ServicosChavesTest, PartnerCodesAndPerCompanyCountersNeverRepeat) {
  inst.executar("insert into EMPRESAS_TSOC (BDCODEMP, BDCODSOC) values (1, 4)");
  // Two calls before anyone commits a partner: two codes.
  EXPECT_EQ(zyn("GetCodigoSocio", {n(1), n(1)}), 5);
  EXPECT_EQ(zyn("GetCodigoSocio", {n(1), n(1)}), 6);
  // Partners inserted by other means push the next code past them.
  inst.executar("insert into EMPRESAS_TSOC (BDCODEMP, BDCODSOC) values (1, 20)");
  // With 20 now stored, a block of 2 gives 21 and 22 and answers 22.
  EXPECT_EQ(zyn("GetCodigoSocio", {n(1), n(2)}), 22);
  // A company without partners starts at the count plus 1, then counts on.
  EXPECT_EQ(zyn("GetCodigoSocio", {n(2), n(1)}), 2);
  EXPECT_EQ(zyn("GetCodigoSocio", {n(2), n(1)}), 3);

  inst.executar("insert into VEF_EMP_TREQLIVROS (BDCODEMP, BDCHAVE) values (1, 10)");
  inst.executar("insert into VEF_EMP_TREQLIVROS (BDCODEMP, BDCHAVE) values (2, 3)");
  // Each company is seeded from its own highest key: 10 gives 11 and then 12, and 3 gives 4.
  EXPECT_EQ(zyn("GetChave_ReqLivros", {n(1)}), 11);
  EXPECT_EQ(zyn("GetChave_ReqLivros", {n(2)}), 4);
  EXPECT_EQ(zyn("GetChave_ReqLivros", {n(1)}), 12);
  // Another session continues the same counters.
  auto outra = connect();
  // A second connection gets 5 and 13, so the counters belong to the server, not to a connection.
  EXPECT_EQ(outra->call("TZYNMetodos", "GetChave_ReqLivros", {n(2)}).back().toJson(), "5");
  EXPECT_EQ(outra->call("TZYNMetodos", "GetChave_ReqLivros", {n(1)}).back().toJson(), "13");

  inst.executar("insert into VEF_EMP_TREQLIVROSITENS (BDCODEMP, BDCHAVE, BDORDEM) values (1, 10, 6)");
  // The order is counted per company and key: key 10 continues from 6, and key 11, which has no
  // items, starts at 1.
  EXPECT_EQ(zyn("GetOrdem_ReqLivrosItens", {n(1), n(10)}), 7);
  EXPECT_EQ(zyn("GetOrdem_ReqLivrosItens", {n(1), n(11)}), 1);
  EXPECT_EQ(outra->call("TZYNMetodos", "GetOrdem_ReqLivrosItens", {n(1), n(10)}).back().toJson(), "8");
}

TEST_F(ServicosChavesTest, TransactionNumbersAndRunCounters) {
  inst.executar("insert into TEMPRESAS (BDCODEMP) values (1)");
  inst.executar("insert into TEMPRESAS (BDCODEMP, BDCODMATRIZ) values (2, 1)");
  inst.executar("insert into VKRD_LX_EMPRESAS_TLAN (BDCODEMP, BDCHAVE, BDTRANSACAO) values (2, 1, 100)");
  // Company 2 has company 1 as its BDCODMATRIZ, and its transaction 100 seeds company 1's counter:
  // a block of 5 answers 105.
  EXPECT_EQ(contab("GetTransacaoContabil", {n(1), n(5)}), 105);
  EXPECT_EQ(contab("GetTransacaoContabil", {n(1), n(1)}), 106);
  // client_ already exists here because contab opened it above. DeleteTransacao returns no values,
  // and the next number, 101, shows the counter was seeded again from the stored 100.
  EXPECT_TRUE(client_->call("TContabilidadeMetodos", "DeleteTransacao", {n(1)}).empty());
  EXPECT_EQ(contab("GetTransacaoContabil", {n(1), n(1)}), 101);

  EXPECT_EQ(contab("GetChaveAgrupaLancamento"), 1);
  {
    SecaoPID secao(globais.FZYN_Util(), "teste");  // the counters live inside the section
    // Raising the counter to the int32 maximum: the next key does not overflow but starts again at
    // 1.
    globais.chaves().lock()->FAgrupaLancamento = INT32_MAX;
  }
  EXPECT_EQ(contab("GetChaveAgrupaLancamento"), 1);
  EXPECT_EQ(contab("GetSessaoRestauraLancamento"), 1);
}

TEST_F(ServicosChavesTest, ServicesAreListedWithTheirParameterNames) {
  auto resposta = curl(
      {"-u", std::string(kUser) + ":" + kKey, url("DSAdmin/DescribeMethod/TZYNMetodos.GetChaveNoServidor")});
  for (const char* nome : {"prTabela", "prCamposPKTirandoChave", "prValoresCamposPKTirandoChave",
                           "prCampoChave", "prQuantidadeChaves"})
    EXPECT_NE(resposta.body.find(nome), std::string::npos) << resposta.body;
}

}  // namespace
}  // namespace zyn::remote_methods::test
