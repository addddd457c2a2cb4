// The consolidation of staged tax-book records (TEFMetodos): block by block
// of the SPED layout, a session's staged rows without key are counted, one
// block of keys is reserved through the block's key service and the block's
// procedure hands it to the rows; a session of several companies is
// refused (exigeUmaEmpresa). Each call but the exits' is one job on the
// shared command connection under FMutexCommandText, which comes before the
// key generator's lock. A failing statement goes to the command log and the
// job goes on, commits and answers normally: the desktop programs rely on
// it. The statements keep the texts the stored procedures were written
// against.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "common/text/text.h"
#include "database/import_records.h"
#include "remote_methods/trabalho_command_text.h"
#include "tax_books/importacao.h"
#include "tax_books/registros_json.h"

namespace zyn::tax_books {

using remote_methods::TEFMetodos;
using remote_methods::TrabalhoCommandText;

namespace {

// How a count's first row decides whether keys are reserved.
enum class Teste {
  NaoVazio,     // its count is not empty (no row reads as empty)
  AlgumaLinha,  // the result has a row (a failed count has none)
  Nenhum,       // read as it comes: no row asks for company 0 and count 0
};

// Where the key service takes the company and the count.
enum class Forma {
  EmpresaChaveQuantidade,  // (company, 0, count)
  EmpresaQuantidade,       // (company, count)
  EmpresaQuantidadeChave,  // (company, count, 0)
};

struct Contagem {
  std::string sql;
  Teste teste;
  std::string_view servico;
  Forma forma = Forma::EmpresaChaveQuantidade;
  std::string_view coluna = "BDQTD";
};

std::string d(int32_t v) { return std::to_string(v); }

// " SELECT BDSESSAO, BDCODEMP, COUNT(<counted>) BDQTD ..." over the session's
// rows without key, as the blocks without a statement of their own count.
std::string contagemSemChave(std::string_view tabela, std::string_view contado, int32_t prSessao) {
  return " SELECT BDSESSAO, BDCODEMP, COUNT(" + std::string(contado) + ") BDQTD  FROM " +
         std::string(tabela) + "  WHERE BDSESSAO = " + d(prSessao) +
         "  AND BDEDITCHAVE IS NULL  GROUP BY BDSESSAO, BDCODEMP";
}

// Joined from pieces, the session in the middle.
std::string contagemK230K250(int32_t prSessao) {
  const std::string inicio =
      " SELECT BDCODEMP, COUNT(BDCHAVE) BDQTD  FROM TMP_VEF_EMP_TMOVK230_K250_TEMP  WHERE BDSESSAO = ";
  return inicio + d(prSessao) + " AND BDEDITCHAVE IS NULL " + " GROUP BY BDSESSAO, BDCODEMP";
}

// K260 to K300: the table aliased as K.
std::string contagemK(std::string_view bloco, int32_t prSessao) {
  const std::string editChave = bloco == "K260" ? "BDEDITCHAVE" : "K.BDEDITCHAVE";
  return "SELECT K.BDCODEMP, COUNT(K.BDCHAVE) BDQTD FROM TMP_VEF_EMP_TMOV" + std::string(bloco) +
         "_TEMP K WHERE K.BDSESSAO = " + d(prSessao) + " AND " + editChave + " IS NULL GROUP BY K.BDCODEMP";
}

int32_t reserva(TEFMetodos& m, std::string_view servico, Forma forma, int32_t empresa, int32_t quantidade) {
  switch (forma) {
    case Forma::EmpresaChaveQuantidade: return servicoChaveEF(m, servico, {empresa, 0, quantidade});
    case Forma::EmpresaQuantidade: return servicoChaveEF(m, servico, {empresa, quantidade});
    case Forma::EmpresaQuantidadeChave: return servicoChaveEF(m, servico, {empresa, quantidade, 0});
  }
  return 0;
}

int32_t inteiroDe(const TSQLQueryZYN& query, std::string_view coluna) {
  return static_cast<int32_t>(query.FieldByName(coluna).asInt64().value_or(0));
}

// The procedures that hand the keys over take the session and one last
// key, not a company: a block reserved from one company's counter would
// reach the rows of every company of the session, and their keys could be
// handed out again. A count of more than one company is refused, before any
// key is reserved, naming the companies. Reads the count from the current
// row to its end.
void exigeUmaEmpresa(TSQLQueryZYN& contagem) {
  std::set<int32_t> empresas;
  for (; !contagem.Eof(); contagem.Next()) empresas.insert(inteiroDe(contagem, "BDCODEMP"));
  if (empresas.size() <= 1) return;
  std::string lista;
  for (int32_t empresa : empresas) lista += (lista.empty() ? "" : ", ") + d(empresa);
  throw Exception(
      "A sessão tem registros de mais de uma empresa (" + lista +
      "); as chaves são reservadas para uma empresa por sessão. Importe cada empresa em uma sessão "
      "própria.");
}

// One block for the session's one company: the last key, 0 when nothing
// was reserved. A count that failed raises when its row is read, except
// under the any-row test.
int32_t reservaUmaEmpresa(TEFMetodos& m, TrabalhoCommandText& job, const Contagem& c) {
  const auto query = job.consulta(c.sql);
  if (c.teste == Teste::AlgumaLinha) {
    if (query->IsEmpty()) return 0;
  } else {
    query->raiseIfClosed();
  }
  const bool vazia = query->FieldByName(c.coluna).IsNull();
  const int32_t empresa = inteiroDe(*query, "BDCODEMP");
  const int32_t quantidade = inteiroDe(*query, c.coluna);
  exigeUmaEmpresa(*query);
  if (c.teste == Teste::NaoVazio && vazia) return 0;
  return reserva(m, c.servico, c.forma, empresa, quantidade);
}

// The frame of every member: the job, the count when the block has one, and
// the block's procedure with the last key.
void consolida(TEFMetodos& m, std::string_view nome, const std::optional<Contagem>& contagem,
               const std::function<std::string(int32_t ultimo)>& procedimento) {
  TrabalhoCommandText job(m.globais().commandText(), std::string(nome));
  const int32_t ultimo = contagem ? reservaUmaEmpresa(m, job, *contagem) : 0;
  job.executa(procedimento(ultimo));
}

std::string chamada(std::string_view procedimento, std::initializer_list<std::string> argumentos) {
  std::string texto = "EXECUTE PROCEDURE " + std::string(procedimento) + "(";
  bool primeiro = true;
  for (const std::string& a : argumentos) {
    texto += (primeiro ? "" : ", ") + a;
    primeiro = false;
  }
  return texto + ")";
}

// --- the members ---

// The blocks of (session, terminal) whose procedure takes (session, last,
// terminal): "SetInconsistenciasBloco" + block, "SP_ATUALIZAR_TMP_BLOCO" +
// block.
struct BlocoComTerminal {
  std::string_view bloco;
  std::string (*contagem)(int32_t prSessao);
  Teste teste;
  std::string_view servico;
  Forma forma = Forma::EmpresaChaveQuantidade;
};

constexpr BlocoComTerminal kBlocosComTerminal[] = {
    {"1100", [](int32_t s) { return contagemSemChave("TMP_VEF_EMP_TMOVEXP_TEMP", "BDCHAVE", s); },
     Teste::NaoVazio, "GetChaveMovExp_Integracao", Forma::EmpresaQuantidade},
    {"K200", [](int32_t s) { return contagemSemChave("TMP_VEF_EMP_TMOVK200_TEMP", "BDCHAVE", s); },
     Teste::NaoVazio, "GetChave_EtqEscrituradoK200"},
    {"K220", [](int32_t s) { return contagemSemChave("TMP_VEF_EMP_TMOVESTK220_TEMP", "BDCHAVE", s); },
     Teste::NaoVazio, "GetChave_MovInternoK220"},
    {"K230K250", contagemK230K250, Teste::NaoVazio, "GetChaveLancamentoK230_K250"},
    // K260 to K300: the table aliased as K, the any-row test.
    {"K260", [](int32_t s) { return contagemK("K260", s); }, Teste::AlgumaLinha, "GetChaveK260"},
    {"K270", [](int32_t s) { return contagemK("K270", s); }, Teste::AlgumaLinha, "GetChaveK270"},
    {"K280", [](int32_t s) { return contagemK("K280", s); }, Teste::AlgumaLinha, "GetChaveK280"},
    {"K290", [](int32_t s) { return contagemK("K290", s); }, Teste::AlgumaLinha, "GetChave_VEF_EMP_TMOVK290"},
    {"K300", [](int32_t s) { return contagemK("K300", s); }, Teste::AlgumaLinha, "GetChave_VEF_EMP_TMOVK300"},
};

void consolidaComTerminal(TEFMetodos& m, const BlocoComTerminal& b, int32_t prSessao, int32_t prID_Terminal) {
  consolida(m, "SetInconsistenciasBloco" + std::string(b.bloco),
            Contagem{b.contagem(prSessao), b.teste, b.servico, b.forma}, [&](int32_t ultimo) {
              return chamada("SP_ATUALIZAR_TMP_BLOCO" + std::string(b.bloco),
                             {d(prSessao), d(ultimo), d(prID_Terminal)});
            });
}

void SetInconsistenciasBlocoK210(TEFMetodos& m, int32_t prSessao, int32_t prSessaoPro) {
  consolida(m, "SetInconsistenciasBlocoK210",
            Contagem{contagemSemChave("TMP_VEF_EMP_TMOVK210_TEMP", "BDCHAVE", prSessao), Teste::NaoVazio,
                     "GetChaveK210"},
            [&](int32_t ultimo) {
              return chamada("SP_ATUALIZAR_TMP_BLOCOK210", {d(prSessao), d(prSessaoPro), d(ultimo)});
            });
}

void SetInconsistencia1921(TEFMetodos& m, int32_t prSessao) {
  consolida(m, "SetInconsistencia1921",
            Contagem{contagemSemChave("TMP_VEF_EMP_TMOVAJU1921_TEMP", "BDORDEM1921", prSessao),
                     Teste::NaoVazio, "GetChave_VEF_EMP_TMOVAJU1921"},
            [&](int32_t ultimo) {
              return chamada("SP_ATUALIZAR_TMP_1921", {d(prSessao), d(ultimo)});
            });
}

void SetInconsistencia1923(TEFMetodos& m, int32_t prSessao, int32_t prSessaoTer, int32_t prSessaoPro) {
  consolida(m, "SetInconsistencia1923", std::nullopt, [&](int32_t) {
    return chamada("SP_ATUALIZAR_TMP_1923", {d(prSessao), d(prSessaoTer), d(prSessaoPro)});
  });
}

void SetInconsistenciasC470(TEFMetodos& m, int32_t prSessao, int32_t prSessaoPro, int32_t prCodEmp) {
  consolida(m, "SetInconsistenciasC470", std::nullopt, [&](int32_t) {
    return chamada("SP_ATUALIZAR_TMP_ITEMDOCECF", {d(prSessao), d(prSessaoPro), d(prCodEmp)});
  });
}

void SetInconsistenciasMaquinaMRC(TEFMetodos& m, int32_t prSessao, int32_t prID_Terminal, int32_t prRef) {
  consolida(
      m, "SetInconsistenciasMaquinaMRC",
      Contagem{
          "SELECT BDCODEMP, COUNT(BDORDEMMAQ) BDQTD FROM TMP_VEF_BASE_TCADMAQMRC_TEMP WHERE BDSESSAO = " +
              d(prSessao) + " GROUP BY BDCODEMP",
          Teste::AlgumaLinha, "GetOrdem_MaquinaMRC_Integracao", Forma::EmpresaQuantidade},
      [&](int32_t ultimo) {
        return chamada("SP_ATUALIZAR_TMP_CADMAQMRC", {d(prSessao), d(prID_Terminal), d(prRef), d(ultimo)});
      });
}

void SetInconsistenciasImpLancRedZ(TEFMetodos& m, int32_t prSessao, int32_t prSessaoMaqMrc,
                                   int32_t prSessaoPro, int32_t prRef) {
  consolida(m, "SetInconsistenciasImpLancRedZ",
            Contagem{"SELECT BDCODEMP, COUNT(BDCHAVE) BDQTD FROM TMP_VEF_EMP_TREDZ_TEMP WHERE BDSESSAO = " +
                         d(prSessao) + " AND ((BDEDITCHAVE IS NULL) OR (BDEDITCHAVE = 0)) GROUP BY BDCODEMP",
                     Teste::Nenhum, "GetChaveRedZ_Integracao", Forma::EmpresaQuantidadeChave},
            [&](int32_t ultimo) {
              return chamada("SP_ATUALIZAR_TMP_TMOVREDZ",
                             {d(prSessao), d(prSessaoMaqMrc), d(prSessaoPro), d(ultimo), d(prRef),
                              depuracaoImportacao(m.globais())});
            });
}

void SetInconsistenciasVEF_EMP_TAJUICMSE115(TEFMetodos& m, int32_t prSessao, int32_t prRef) {
  TrabalhoCommandText job(m.globais().commandText(), "SetInconsistenciasVEF_EMP_TAJUICMSE115");
  job.executa("EXECUTE PROCEDURE SP_SETA_COMPETENCIA(" + d(prRef) + ");");
  job.executa("EXECUTE PROCEDURE SP_LANCA_AJUSTE_E115(" + d(prSessao) + ");");
  const int32_t ultimo = reservaUmaEmpresa(m, job,
                                           {" SELECT BDSESSAO, BDCODEMP, COUNT(BDORDEME115) BDQTD  FROM "
                                            "TMP_VEF_EMP_TAJUICMSE115_TEMP  WHERE BDSESSAO = " +
                                                d(prSessao) + "  GROUP BY BDSESSAO, BDCODEMP ",
                                            Teste::NaoVazio, "GetChave_VEF_EMP_TAJUICMSE115"});
  job.executa(chamada("SP_ATUALIZAR_TMP_TAJUICMSE115", {d(prSessao), d(ultimo)}) + ";");
}

// One block per company and sub-assessment, handed over as one list
// "sub=last." in the count's order.
void SetInconsistencia1926(TEFMetodos& m, int32_t prSessao) {
  TrabalhoCommandText job(m.globais().commandText(), "SetInconsistencia1926");
  std::string lista;
  {
    const auto query = job.consulta(
        " SELECT BDSESSAO, BDCODEMP, BDCODSUBAPU, COUNT(BDORDEM1926) BDQTD  FROM "
        "TMP_VEF_EMP_TMOVAJU1926_TEMP  "
        "WHERE BDSESSAO = " +
        d(prSessao) + "  AND BDEDITCHAVE IS NULL  GROUP BY BDSESSAO, BDCODEMP, BDCODSUBAPU ");
    for (; !query->Eof(); query->Next()) {
      if (query->FieldByName("BDQTD").IsNull()) continue;
      const int32_t subApuracao = inteiroDe(*query, "BDCODSUBAPU");
      const int32_t ultimo =
          servicoChaveEF(m, "GetChave_VEF_EMP_TMOVAJU1926",
                         {inteiroDe(*query, "BDCODEMP"), subApuracao, 0, inteiroDe(*query, "BDQTD")});
      if (ultimo > 0) lista += d(subApuracao) + "=" + d(ultimo) + ".";
    }
  }
  job.executa("EXECUTE PROCEDURE SP_ATUALIZAR_TMP_1926(" + d(prSessao) + ", " + quotedSql(lista) + ")");
}

// The session's SAT devices, then the staged exits that name them take
// their keys. Without a device nothing runs.
void SetInconsistenciasEquipSat(TEFMetodos& m, int32_t prSessao, int32_t prSessaoSai) {
  TrabalhoCommandText job(m.globais().commandText(), "SetInconsistenciasEquipSat");
  int32_t ultimo = 0;
  {
    const auto query = job.consulta(
        "SELECT E.BDCODEMP, COUNT(1) BDTOTAL FROM TMP_VEF_BASE_TEQUIPASAT_TEMP E WHERE E.BDSESSAO = " +
        d(prSessao) + " GROUP BY E.BDCODEMP");
    if (query->IsEmpty()) return;
    const int32_t empresa = inteiroDe(*query, "BDCODEMP");
    const int32_t total = inteiroDe(*query, "BDTOTAL");
    exigeUmaEmpresa(*query);
    ultimo = reserva(m, "GetCODEQUIPSAT_Servidor", Forma::EmpresaChaveQuantidade, empresa, total);
  }
  job.executa(chamada("SP_ATUALIZAR_TMP_TEQUIPSAT", {d(prSessao), d(ultimo)}));
  const std::string sessao = d(prSessao);
  job.executa(std::string("UPDATE TMP_VEF_EMP_TMOVSAI_TEMP S ") +
              " SET S.BDCODEQUIPSAT = (SELECT BDEDITCHAVE " +
              "                        FROM TMP_VEF_BASE_TEQUIPASAT_TEMP E " +
              "                        WHERE E.BDSESSAO = " + sessao +
              " AND E.BDCODEQUIPSAT = S.BDCODEQUIPSAT) " + " WHERE S.BDSESSAO = " + d(prSessaoSai) +
              "   AND (SELECT BDEDITCHAVE " + "        FROM TMP_VEF_BASE_TEQUIPASAT_TEMP E " +
              "        WHERE E.BDSESSAO = " + sessao + " AND E.BDCODEQUIPSAT = S.BDCODEQUIPSAT) > 0 ");
}

// --- the exits: on the session's own connection ---

// The staged products of the import take the tax codes and rates of the
// last exit item that names them; an existing ICMS rate stays.
std::string copiaTributacao(int32_t prSessao, int32_t prSessaoPro) {
  struct Par {
    std::string_view produto, item;
  };
  static constexpr Par kPares[] = {
      {"BDCODCSTIPISAI", "BDCODCSTIPI"}, {"BDCODCSTPISSAI", "BDCODCSTPIS"}, {"BDCODCSTCOFSAI", "BDCODCSTCOF"},
      {"BDCODCSTICMS", "BDCODCSTICMS"},  {"BDCODCSTIPIENT", "BDCODCSTIPI"}, {"BDCODCSTPISENT", "BDCODCSTPIS"},
      {"BDCODCSTCOFENT", "BDCODCSTCOF"}, {"BDALIQICMS", "BDALIQICMS"},      {"BDALIQPIS", "BDALIQPIS"},
      {"BDALIQCOF", "BDALIQCOFINS"},     {"BDALIQPISENT", "BDALIQPIS"},     {"BDALIQCOFENT", "BDALIQCOFINS"},
      {"BDALIQIPI", "BDALIQIPI"},        {"BDALIQICMSST", "BDALIQST"},
  };
  const std::string itens = " FROM TMP_VEF_EMP_TMOVPROSAI_TEMP M WHERE M.BDSESSAO = " + d(prSessao) +
                            " AND M.BDALTCODPROD = P.BDEDITCHAVE";
  std::string sql = "UPDATE TMP_TCADPRO_TEMP P SET ";
  bool primeiro = true;
  for (const Par& par : kPares) {
    std::string valor =
        "(SELECT FIRST 1 M." + std::string(par.item) + itens +
        " ORDER BY M.BDSESSAO, M.BDCODEMP, M.BDCHAVE DESC, M.BDORDEM DESC, M.BDORDEMPRO DESC)";
    if (par.produto == "BDALIQICMS") valor = "COALESCE(P.BDALIQICMS, " + valor + ")";
    sql += (primeiro ? "" : ", ") + ("P." + std::string(par.produto)) + " = " + valor;
    primeiro = false;
  }
  // Only the products an exit item of this session names are touched: the
  // others (session 0's manual-entry products of every import, or products
  // of the same import that only entry documents use) keep their imported
  // codes and rates instead of being set to null.
  sql += " WHERE P.BDSESSAO = " + d(prSessaoPro) +
         " AND EXISTS (SELECT 1 FROM TMP_VEF_EMP_TMOVPROSAI_TEMP M WHERE M.BDSESSAO = " + d(prSessao) +
         " AND M.BDALTCODPROD = P.BDEDITCHAVE)";
  return sql;
}

// Steps on the session's connection run each by itself (committed, or
// taken by the session's open script transaction) and a failure raises at
// once; the product steps run on the product connection and go on.
void SetInconsistenciasImpLancSai(TEFMetodos& m, int32_t prSessao, int32_t prSessaoPro, int32_t prSessaoTer,
                                  int32_t prSessaoEquipSat, int32_t prRef, bool prValidarCstMovPro,
                                  bool prIsDaoCancInut, int32_t prCodUsu, bool prCADPROAUTO) {
  TSQLConnectionZYN* conexao = m.getConexaoSessaoDataSnap("TEFMetodos.SetInconsistenciasImpLancSai");
  if (conexao == nullptr)
    throw Exception("Erro interno em function TEFMetodos.SetInconsistenciasImpLancSai. Connection=nil");
  TSQLQueryZYN query(conexao);
  const auto executa = [&query](const std::string& sql) {
    query.setSQL(sql);
    query.ExecSQL();
  };
  if (prCodUsu > 0) executa("EXECUTE PROCEDURE SP_SETA_USUARIO(" + d(prCodUsu) + ")");
  if (prIsDaoCancInut) {
    executa("EXECUTE PROCEDURE SP_CANCELAR_LAN_BASE(" + d(prSessao) + ", 'TRUE')");
    return;
  }
  int32_t ultimo = 0;
  query.setSQL("SELECT SUM(1) BDQTDTOTAL, BDCODEMP FROM TMP_VEF_EMP_TMOVSAI_TEMP WHERE BDSESSAO = " +
               d(prSessao) + " GROUP BY BDCODEMP");
  query.Open();
  // A count that failed left the query closed: its read raises.
  query.raiseIfClosed();
  const int32_t empresa = inteiroDe(query, "BDCODEMP");
  const int32_t total = inteiroDe(query, "BDQTDTOTAL");
  exigeUmaEmpresa(query);
  if (total > 0) ultimo = servicoChaveEF(m, "GetChave_VEF_EMP_TMOVSAI", {empresa, 0, total});
  query.Close();
  executa(chamada("SP_ATUALIZAR_TMP_TMOVSAI",
                  {d(prSessao), d(prRef), d(ultimo), sqlBool(prValidarCstMovPro), d(prSessaoPro),
                   d(prSessaoTer), d(prSessaoEquipSat), depuracaoImportacao(m.globais())}));
  if (!prCADPROAUTO) return;

  const ConexaoImportacao produtos = conexaoImportacao(m.globais(), TipoImportacao::Produtos);
  m.ExecuteCommandText(copiaTributacao(prSessao, prSessaoPro), true, true, produtos.conexao.get(),
                       produtos.trava);
  if (prSessaoPro > 0)
    m.ExecuteCommandText("EXECUTE PROCEDURE SP_ATUALIZAR_CST_PROD(" + d(prSessaoPro) + ", 'TRUE')", true,
                         true, produtos.conexao.get(), produtos.trava);
}

// --- the marks of staged participants ---

// "Sessao" enters the statements, so it must be an integer; every record is
// read before the first statement, so a bad one changes no mark.
void SetUpdateRegInconFromTmpTerceiro(TEFMetodos& m, const rpc::JsonObject& prDados) {
  const JsonValue* sessaoJson = prDados.value.find("Sessao");
  const JsonValue* registrosJson = prDados.value.find("Registros");
  int32_t sessao = 0;
  Registros<TInconsistenciaParticipante> registros;
  const bool ambos = sessaoJson != nullptr && registrosJson != nullptr;
  if (sessaoJson != nullptr) sessao = jsonRequiredInt(prDados.value, "Sessao", argumentoSemChave);
  if (ambos) registros = ParseToArray<TInconsistenciaParticipante>(*registrosJson);

  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "SetUpdateRegInconFromTmpTerceiro");
  if (!ambos) return;
  trabalho.executa("UPDATE TMP_TTERCEIRO SET BDINCONSISTENTE = NULL WHERE BDSESSAO = " + d(sessao) +
                       " AND BDINCONSISTENTE > 0 ",
                   true);
  for (const auto& r : registros)
    trabalho.executa("UPDATE TMP_TTERCEIRO SET BDINCONSISTENTE = " + d(r->BDINCONSISTENTE().Valor()) +
                         " WHERE BDSESSAO = " + d(sessao) + " AND BDCODTER = " + d(r->BDCODTER().Valor()),
                     true);
}

}  // namespace

void registraConsolidacaoEF(rpc::ClassRegistry& registry) {
  auto definicao = registry.extend<TEFMetodos>("TEFMetodos");
  for (const BlocoComTerminal& b : kBlocosComTerminal) {
    std::function<void(TEFMetodos&, int32_t, int32_t)> fn = [&b](TEFMetodos& m, int32_t prSessao,
                                                                 int32_t prID_Terminal) {
      consolidaComTerminal(m, b, prSessao, prID_Terminal);
    };
    definicao.method("SetInconsistenciasBloco" + std::string(b.bloco), std::move(fn),
                     {"prSessao", "prID_Terminal"});
  }
  definicao.method("SetInconsistencia1921", &SetInconsistencia1921, {"prSessao"})
      .method("SetInconsistencia1923", &SetInconsistencia1923, {"prSessao", "prSessaoTer", "prSessaoPro"})
      .method("SetInconsistencia1926", &SetInconsistencia1926, {"prSessao"})
      .method("SetInconsistenciasBlocoK210", &SetInconsistenciasBlocoK210, {"prSessao", "prSessaoPro"})
      .method("SetInconsistenciasC470", &SetInconsistenciasC470, {"prSessao", "prSessaoPro", "prCodEmp"})
      .method("SetInconsistenciasMaquinaMRC", &SetInconsistenciasMaquinaMRC,
              {"prSessao", "prID_Terminal", "prRef"})
      .method("SetInconsistenciasVEF_EMP_TAJUICMSE115", &SetInconsistenciasVEF_EMP_TAJUICMSE115,
              {"prSessao", "prRef"})
      .method("SetInconsistenciasEquipSat", &SetInconsistenciasEquipSat, {"prSessao", "prSessaoSai"})
      .method("SetInconsistenciasImpLancRedZ", &SetInconsistenciasImpLancRedZ,
              {"prSessao", "prSessaoMaqMrc", "prSessaoPro", "prRef"})
      .method("SetInconsistenciasImpLancSai", &SetInconsistenciasImpLancSai,
              {"prSessao", "prSessaoPro", "prSessaoTer", "prSessaoEquipSat", "prRef", "prValidarCstMovPro",
               "prIsDaoCancInut", "prCodUsu", "prCADPROAUTO"})
      .method("SetUpdateRegInconFromTmpTerceiro", &SetUpdateRegInconFromTmpTerceiro, {"prDados"});
}

}  // namespace zyn::tax_books
