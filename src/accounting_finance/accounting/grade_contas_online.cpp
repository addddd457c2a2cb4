// A line's mark in FUpdateOnline keeps a second terminal from saving the
// same line meanwhile; it is taken before anything else and dropped on
// every way out. The rule engine reads (and names the competence) in a
// transaction of its own on the session's connection, committed before the
// script runs: Executa_Script then begins and commits its own, unless the
// session's script transaction is open, which takes the statements.
//
// The single-field form supplies reference 0 and neither inserting nor
// copying, which the request object of the grid otherwise carries.

#include "accounting_finance/accounting/grade_contas_online.h"

#include "accounting_finance/accounting/contas_online.h"
#include "common/core/call_stack.h"
#include "common/core/exceptions.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "remote_methods/escopo_transacao.h"
#include "remote_methods/metodos_padrao.h"
#include "rpc/registry.h"

namespace zyn::accounting_finance {

namespace {

using remote_methods::TZYNMetodos;

constexpr std::string_view kEmEdicao = "Este registro está sento alterado por outro terminal!";
constexpr std::string_view kSemConexao =
    "Erro interno em function TZYNMetodos.Executa_UpdateContaLine: connection = nil";
constexpr std::string_view kNaoGravou = "Não foi possível gravar as alterações!\rErro : ";

// What the editing terminal is told of a line it sent incomplete.
[[noreturn]] void erroLinha(std::string_view nome, JsonMemberFault falta) {
  // This is passed as the fault handler of the json readers, and every branch throws, so a read
  // never returns without its member.
  const std::string item = "O item \"" + std::string(nome) + "\" ";
  switch (falta) {
    case JsonMemberFault::NotBoolean:
      throw Exception(item + "da linha da configuração de contas não é true nem false.");
    case JsonMemberFault::NotInteger:
      throw Exception(item + "da linha da configuração de contas não é um número inteiro.");
    // Any other fault is reported as the member not having been informed.
    default: throw Exception(item + "não foi informado na linha da configuração de contas.");
  }
}

// 0 becomes the SQL null and any other value its decimal text: 0 gives null, 15 gives 15.
std::string nuloSeZero(int64_t valor) { return valor == 0 ? "null" : std::to_string(valor); }

// The half of the configuration a field belongs to.
std::string_view metade(std::string_view campo) {
  // The suffix test ignores case: BDCONTADEBPROV picks "Provisao", while BDCONTADEBPGTO, or any
  // field not ending in PROV, picks "Pagamento".
  return endsWithIgnoreCase(campo, "PROV") ? "Provisao" : "Pagamento";
}

AlteracaoContaLinha alteracaoDoItem(const JsonValue& p, const JsonValue& item, bool primeira) {
  AlteracaoContaLinha a;
  // The field is read first because its name chooses which half object supplies the debit, credit
  // and history.
  a.prCampo = jsonRequired(item, "Campo", erroLinha).text();
  const JsonValue& parte = jsonRequired(p, metade(a.prCampo), erroLinha);
  // Every member is required, and a missing or ill-typed one throws through erroLinha; a number
  // whose text the conversion turns into no integer becomes 0.
  a.prPlano = jsonIntFromText(jsonRequired(p, "Plano", erroLinha)).value_or(0);
  a.prChave = jsonIntFromText(jsonRequired(p, "Chave", erroLinha)).value_or(0);
  a.prValorNovo = jsonIntFromText(jsonRequired(item, "ValorNovo", erroLinha)).value_or(0);
  a.prValorAnt = jsonIntFromText(jsonRequired(item, "ValorAnterior", erroLinha)).value_or(0);
  a.prDeb = jsonIntFromText(jsonRequired(parte, "Debito", erroLinha)).value_or(0);
  a.prCred = jsonIntFromText(jsonRequired(parte, "Credito", erroLinha)).value_or(0);
  a.prHist = jsonIntFromText(jsonRequired(parte, "Historico", erroLinha)).value_or(0);
  a.prReferencia = jsonIntFromText(jsonRequired(p, "Referencia", erroLinha)).value_or(0);
  a.prClassiNatPrazo = jsonRequired(p, "ClassificacaoNatPrazo", erroLinha).text();
  const JsonValue& classificacoes = jsonRequired(p, "Classificacoes", erroLinha);
  // Classificacoes must be an array, and its items keep their order.
  if (!classificacoes.isArray())
    throw Exception("O item \"Classificacoes\" da linha da configuração de contas não é uma lista.");
  for (const JsonValue& c : classificacoes.elements()) a.prListaClassficacoes.push_back(c.text());
  // The member name must keep the spelling that Executa_UpdateContaLine writes, or the
  // single-field form is refused here.
  a.prAlterandoDebECred = jsonRequiredBool(parte, "AnterandoDebitoECredito", erroLinha);
  a.prCopiarFilhos = jsonRequiredBool(p, "CopyChildrens", erroLinha);
  a.prPrimeiraAlteracao = primeira;
  return a;
}

// Hands the request's JSON object to the general method unchanged.
std::string variosCampos(TZYNMetodos& m, rpc::JsonObject prParametros) {
  return Executa_UpdateContaLineVariosCampos(m, prParametros.value);
}

std::string Executa_UpdateContaLine(TZYNMetodos& m, int32_t prPlano, int32_t prChave,
                                    const std::string& prCampo, int32_t prValorNovo, int32_t prValorAnt,
                                    int32_t prDeb, int32_t prCred, int32_t prHist,
                                    const std::string& prClassiNatPrazo,
                                    rpc::JsonArray prListaClassficacoes) {
  // Builds the grid's request with a single change, so one field goes through the same mark, rule
  // engine and script as the grid.
  JsonValue p = JsonValue::object();
  p.add("Plano", JsonValue::number(prPlano));
  p.add("Chave", JsonValue::number(prChave));
  JsonValue alteracao = JsonValue::object();
  alteracao.add("Campo", JsonValue::string(prCampo));
  alteracao.add("ValorAnterior", JsonValue::number(prValorAnt));
  alteracao.add("ValorNovo", JsonValue::number(prValorNovo));
  p.add("Alteracoes", JsonValue::array()).append(std::move(alteracao));
  // The half is named by the same test that alteracaoDoItem applies, so the read on the other side
  // finds it.
  JsonValue& parte = p.add(std::string(metade(prCampo)), JsonValue::object());
  parte.add("AnterandoDebitoECredito", JsonValue::boolean(false));
  parte.add("Debito", JsonValue::number(prDeb));
  parte.add("Credito", JsonValue::number(prCred));
  parte.add("Historico", JsonValue::number(prHist));
  p.add("Classificacoes", std::move(prListaClassficacoes.value));
  p.add("ClassificacaoNatPrazo", JsonValue::string(prClassiNatPrazo));
  // With Inserindo false the After step returns at once, so only the field's own statements run.
  p.add("Referencia", JsonValue::number(int64_t{0}));
  p.add("Inserindo", JsonValue::boolean(false));
  p.add("CopyChildrens", JsonValue::boolean(false));
  return Executa_UpdateContaLineVariosCampos(m, p);
}

std::string depois(TZYNMetodos& m, rpc::JsonObject prParametros, rpc::Var<rpc::JsonArray>& prListaSQL) {
  std::vector<std::string> lista;
  // The caller's statements are copied in, but only those the After step appends from index antes
  // on are written back: with 3 in and 2 added, items 3 and 4 are appended.
  for (const JsonValue& s : prListaSQL.value.value.elements()) lista.push_back(s.text());
  const size_t antes = lista.size();
  std::string resultado = AfterExecuta_UpdateContaLineVariosCampos(m, prParametros.value, lista);
  for (size_t i = antes; i < lista.size(); ++i) prListaSQL.value.value.append(JsonValue::string(lista[i]));
  return resultado;
}

}  // namespace

std::string Executa_UpdateContaLineVariosCampos(TZYNMetodos& m, const JsonValue& p) {
  // The mark's key is Plano and Chave joined by a dot, such as "5.12", taken from the request
  // before any connection is sought.
  remote_methods::MarcaLinha marca(
      m.globais().FUpdateOnline(),
      jsonRequired(p, "Plano", erroLinha).text() + "." + jsonRequired(p, "Chave", erroLinha).text());
  // A line another terminal has marked is refused with this text before anything is read.
  if (!marca.marcada()) return std::string(kEmEdicao);

  TSQLConnectionZYN* conexao = nullptr;
  {
    // The PID section is held only while the session's connection is fetched.
    remote_methods::SecaoPID secao(m.util(), "TZYNMetodos.Executa_UpdateContaLineVariosCampos");
    conexao = m.getConexaoSessaoDataSnap("TZYNMetodos.Executa_UpdateContaLineVariosCampos");
  }
  if (conexao == nullptr) throw Exception(std::string(kSemConexao));

  std::vector<std::string> lista;
  std::string resultado;
  {
    remote_methods::EscopoTransacao leituras;
    leituras.inicia(*conexao, false);
    bool primeira = true;
    // Items run in order, with only the first flagged as the first change. The first refusal stops
    // the loop, and because a refusal returns before the script, the statements of items accepted
    // before it are dropped.
    for (const JsonValue& item : jsonRequired(p, "Alteracoes", erroLinha).elements()) {
      resultado = internal_Executa_UpdateContaLine(m, alteracaoDoItem(p, item, primeira), *conexao, lista);
      primeira = false;
      if (!resultado.empty()) break;
    }
    // The After step runs only when every field has been accepted, and its statements follow those
    // of the fields.
    if (resultado.empty()) AfterExecuta_UpdateContaLineVariosCampos(m, p, lista);
    leituras.commit();
  }
  // A request that changes nothing saves nothing (an empty script would
  // fail as one).
  if (!resultado.empty() || lista.empty()) return resultado;

  rpc::JsonArray script;
  for (std::string& s : lista) script.value.append(JsonValue::string(std::move(s)));
  const std::string falha = m.Executa_Script(script, 0, false, GetCallStack());
  // An empty return from Executa_Script means the script ran; any other text is appended to the
  // failure prefix.
  return falha.empty() ? "" : std::string(kNaoGravou) + falha;
}

std::string AfterExecuta_UpdateContaLineVariosCampos(TZYNMetodos& m, const JsonValue& p,
                                                     std::vector<std::string>& prListaSQL) {
  // Without Inserindo nothing is appended and the result is empty, which is always the case for
  // the single-field form.
  if (!jsonRequiredBool(p, "Inserindo", erroLinha)) return "";
  // Here the members are read as required integers, not converted from text as alteracaoDoItem
  // reads them.
  const std::string plano = std::to_string(jsonRequiredInt(p, "Plano", erroLinha));
  const int32_t chave = jsonRequiredInt(p, "Chave", erroLinha);
  const int32_t referencia = jsonRequiredInt(p, "Referencia", erroLinha);
  const std::string c = std::to_string(chave), r = std::to_string(referencia);

  // The line's latest reference before the new one, and the reference rows
  // there of the configurations linked to the line.
  const std::string anterior =
      "(SELECT FIRST 1 R.BDREFCTA FROM TCONF_CONTAS_ONLINE_REF R WHERE R.BDCODPLANOONLINE = " + plano +
      " AND R.BDCHAVE = " + c + " AND R.BDREFCTA < " + r +
      " ORDER BY R.BDCODPLANOONLINE DESC, R.BDCHAVE DESC, R.BDREFCTA DESC)";
  // The anterior subquery picks the line's highest reference below r: with rows 202301 and 202306
  // and r = 202309 it gives 202306. With none below r it yields no value, and no row passes
  // filtro.
  const std::string juncao =
      " FROM TCONF_CONTAS_ONLINE ONLINE INNER JOIN TCONF_CONTAS_ONLINE_REF REF ON (REF.BDCODPLANOONLINE = "
      "ONLINE.BDCODPLANOONLINE AND REF.BDCHAVE = ONLINE.BDCHAVE)";
  const std::string filtro = " WHERE ONLINE.BDCODPLANOONLINE = " + plano + " AND ONLINE.BDCHAVEVINC = " + c +
                             " AND REF.BDREFCTA = " + anterior;
  // replaceAll prefixes each name with the alias, so BDCODTPHI becomes REF.BDCODTPHI.
  const std::string valores =
      "BDCODPLAPADRAO, BDCODTPHI, BDCONTADEBPROV, BDCONTACREDPROV, BDCODHISTPROV, BDCODCOMPHISTPROV, "
      "BDCONTADEBPGTO, BDCONTACREDPGTO, BDCODHISTPGTO, BDCODCOMPHISTPGTO";

  // With CopyChildrens, each linked configuration's row at that earlier reference is copied to r.
  // NOT EXISTS skips a configuration that already has a row at r, so running it twice adds
  // nothing.
  if (jsonRequiredBool(p, "CopyChildrens", erroLinha)) {
    prListaSQL.push_back(
        "INSERT INTO TCONF_CONTAS_ONLINE_REF (BDCODPLANOONLINE, BDCHAVE, BDREFCTA, " + valores +
        ", BDCOPYTITULO) SELECT REF.BDCODPLANOONLINE, REF.BDCHAVE, " + r + ", " +
        replaceAll(valores, "BD", "REF.BD") + ", REF.BDCOPYTITULO" + juncao + filtro +
        " AND NOT EXISTS (SELECT 1 FROM TCONF_CONTAS_ONLINE_REF X WHERE X.BDCODPLANOONLINE = "
        "ONLINE.BDCODPLANOONLINE AND X.BDCHAVE = ONLINE.BDCHAVE AND X.BDREFCTA = " +
        r + ");");
    // Cost-centre rows are copied the same way, joined at the reference row's own reference, and
    // skipped for a configuration that already has any cost-centre row at r.
    prListaSQL.push_back(
        "INSERT INTO TCONF_CONTAS_ONLINE_CC (BDCODPLANOONLINE, BDCHAVE, BDCODCENTRO, BDCODTPCC, BDREFCTA) "
        "SELECT "
        "CC.BDCODPLANOONLINE, CC.BDCHAVE, CC.BDCODCENTRO, CC.BDCODTPCC, " +
        r + juncao +
        " INNER JOIN TCONF_CONTAS_ONLINE_CC CC ON (CC.BDCODPLANOONLINE = REF.BDCODPLANOONLINE AND CC.BDCHAVE "
        "= "
        "REF.BDCHAVE AND CC.BDREFCTA = REF.BDREFCTA)" +
        filtro +
        " AND NOT EXISTS (SELECT 1 FROM TCONF_CONTAS_ONLINE_CC X WHERE X.BDCODPLANOONLINE = "
        "ONLINE.BDCODPLANOONLINE AND X.BDCHAVE = ONLINE.BDCHAVE AND X.BDREFCTA = " +
        r + ");");
    return "";
  }

  // Otherwise the linked configurations' values at the earlier reference are read on the PID
  // connection, under its section for the rest of the call.
  remote_methods::SecaoPID secao(m.util(), "AfterExecuta_UpdateContaLineVariosCampos");
  TSQLQueryZYN linhas(&m.util().FPIDConnection());
  linhas.setSQL("SELECT REF.BDCHAVE, " + replaceAll(valores, "BD", "REF.BD") + juncao + filtro +
                " ORDER BY REF.BDCHAVE");
  linhas.openOrRaise();
  for (; !linhas.Eof(); linhas.Next()) {
    const auto valor = [&](const std::string& coluna) {
      return linhas.FieldByName(coluna).asInt64().value_or(0);
    };
    // Each linked configuration gets two procedure calls, type 0 with the PROV columns and type 1
    // with the PGTO ones. Each passes the line's debit, credit and history from the request, then
    // the linked row's own, with zero as null, then BDCODPLAPADRAO, BDCODTPHI, r and the line's
    // key.
    for (const auto& [parte, tipo, sufixo] :
         {std::tuple{"Provisao", 0, "PROV"}, std::tuple{"Pagamento", 1, "PGTO"}}) {
      const JsonValue& metadeLinha = jsonRequired(p, parte, erroLinha);
      const std::string s = sufixo;
      prListaSQL.push_back(
          "execute procedure SP_ATU_LANCAMENTOS_CONTABIL(" + plano + "," + std::to_string(valor("BDCHAVE")) +
          "," + std::to_string(tipo) + "," + nuloSeZero(jsonRequiredInt(metadeLinha, "Debito", erroLinha)) +
          "," + nuloSeZero(jsonRequiredInt(metadeLinha, "Credito", erroLinha)) + "," +
          nuloSeZero(jsonRequiredInt(metadeLinha, "Historico", erroLinha)) + "," +
          nuloSeZero(valor("BDCONTADEB" + s)) + "," + nuloSeZero(valor("BDCONTACRED" + s)) + "," +
          nuloSeZero(valor("BDCODHIST" + s)) + "," + std::to_string(valor("BDCODPLAPADRAO")) + "," +
          std::to_string(valor("BDCODTPHI")) + "," + r + "," + c + ")");
    }
  }
  return "";
}

void registraGradeContasOnline(rpc::ClassRegistry& registry) {
  // Each method's parameter names follow its own parameters after the TZYNMetodos argument, in
  // order.
  registry.extend<TZYNMetodos>("TZYNMetodos")
      .method("Executa_UpdateContaLineVariosCampos", &variosCampos, {"prParametros"})
      .method("Executa_UpdateContaLine", &Executa_UpdateContaLine,
              {"prPlano", "prChave", "prCampo", "prValorNovo", "prValorAnt", "prDeb", "prCred", "prHist",
               "prClassiNatPrazo", "prListaClassficacoes"})
      .method("AfterExecuta_UpdateContaLineVariosCampos", &depois, {"prParametros", "prListaSQL"});
}

}  // namespace zyn::accounting_finance
