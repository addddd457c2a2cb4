// The tax-books lookups and settings of TEFMetodos: the NF-e/SAT fetch gate,
// the next nozzle and product-line codes, the participant-link lookups, the
// invoice audit procedure and the integration-service thread.

#include <chrono>
#include <mutex>

#include "common/text/text.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/servicos_host.h"
#include "remote_methods/trabalho_command_text.h"
#include "tax_books/importacao.h"

namespace zyn::tax_books {

using remote_methods::SecaoPID;
using remote_methods::TEFMetodos;
using remote_methods::TGeraChavesServidor;

namespace {

// Concurrent callers get their answers one at a time, 2 s apart: the lock
// is held for the whole pause.
bool GetPodeBuscarNFeSAT(TEFMetodos& m) {
  // The answer is always true; only the wait differs, and the lock is released when trava leaves
  // scope, after the sleep.
  std::lock_guard trava(travaCriada(m.globais().travas().FMutexSAT()));
  m.globais().recursosExternos().sleeper().sleepFor(std::chrono::milliseconds(2000));
  return true;
}

// Runs the select on the section's shared query and adds one text per row.
template <class Linha>
rpc::JsonArray listaNaSecao(TEFMetodos& m, const std::string& processo, const std::string& sql, Linha linha) {
  // The section is held until the function returns, so no other caller of the section's process
  // uses the shared FPIDSQLQuery while it is reset, opened, read and cleared.
  SecaoPID secao(m.util(), processo);
  TSQLQueryZYN& query = m.util().FPIDSQLQuery();
  // Closing first drops any cursor left open by the previous user of the shared query before its
  // text is replaced.
  query.Close();
  query.setSQL(sql);
  // A failing select raises here instead of giving back an empty list.
  query.openOrRaise();
  JsonValue lista = JsonValue::array();
  // Each row becomes one JSON string built by linha; a select with no rows gives an empty array.
  for (; !query.Eof(); query.Next()) lista.append(JsonValue::string(linha(query)));
  // Unprepared, so the shared query holds no table of this lookup.
  query.clearSQL();
  return {std::move(lista)};
}

// A field whose text is absent reads as the empty string, so a null column adds nothing between
// the dashes.
std::string campo(const TSQLQueryZYN& query, std::string_view nome) {
  return query.FieldByName(nome).asString().value_or("");
}

rpc::JsonArray GetListaBico(TEFMetodos& m, int32_t prCodEmp) {
  // The company filters all three tables, and the inner join leaves out any tank and pump pair
  // with no nozzle row. Tank 3, pump 2 with nozzles 1 to 4 yields 4+1, so "3-2-5".
  const std::string emp = std::to_string(prCodEmp);
  // The engine refuses a comma join ahead of an explicit join that names
  // its tables ("Column unknown"): the comma is written as a cross join.
  const std::string sql =
      "select tanq.bdcodtanque, bomb.bdcodbomba, coalesce(bico.bdCodbico, 0)+1 bdPROXCODBICO "
      "from vef_emp_tcadtanque tanq cross join vef_emp_tcadbomba bomb "
      "inner join (select maxbico.bdcodemp, maxbico.bdcodtanque, maxbico.bdcodbomba, max(maxbico.bdcodbico) "
      "bdcodbico from vef_emp_tcadbico maxbico "
      "group by maxbico.bdcodemp, maxbico.bdcodtanque, maxbico.bdcodbomba) bico "
      "on (bico.bdcodtanque = tanq.bdcodtanque and bico.bdcodbomba = bomb.bdcodbomba) "
      "where tanq.bdcodemp = " +
      emp + " and bomb.bdcodemp = " + emp + " and bico.bdcodemp = " + emp;
  return listaNaSecao(m, "TEFMetodos.GetListaBico", sql, [](const TSQLQueryZYN& q) {
    return campo(q, "bdCODTANQUE") + "-" + campo(q, "bdCODBOMBA") + "-" + campo(q, "bdPROXCODBICO");
  });
}

rpc::JsonArray GetListaOrdemProduto(TEFMetodos& m, int32_t prTipoLancamento, int32_t prEmpresa) {
  // A type that names no tables is refused before the section.
  if (prTipoLancamento < 0 || prTipoLancamento > 2)
    throw Exception("Tipo de lançamento inválido: " + std::to_string(prTipoLancamento) + ".");
  // Type 2 is refused only after the section is taken, unlike negative types and types above 2.
  SecaoPID secao(m.util(), "TEFMetodos.GetListaOrdemProduto");
  if (prTipoLancamento == 2) throw Exception("Não existe produto no lançamento de serviço!");
  // Type 0 reads the entry tables, type 1 the exit tables.
  const bool entrada = prTipoLancamento == 0;
  const std::string itens = entrada ? "VEF_EMP_TMOVENTITENS" : "VEF_EMP_TMOVSAIITENS";
  const std::string produtos = entrada ? "VEF_EMP_TMOVPROENT" : "VEF_EMP_TMOVPROSAI";
  // Items with no product rows drop out through the inner join. An item whose products reach order
  // 3 gets 3+1 = 4 as its next order.
  const std::string sql =
      "select item.bdcodemp, item.bdchave, item.bdordem, coalesce(tlanc.bdordemprod, 0)+1 bdproxordempro "
      "from " +
      itens + " item " +
      "inner join (select tLancProd.bdcodemp, tLancProd.bdchave, tLancProd.bdordem, "
      "max(tLancProd.bdordempro) "
      "bdordemprod from " +
      produtos + " tLancProd " +
      "group by tLancProd.bdcodemp, tLancProd.bdchave, tLancProd.bdordem) tLanc "
      "on (tLanc.bdcodemp = item.bdcodemp and tLanc.bdchave = item.bdchave and tLanc.bdordem = item.bdordem) "
      "where item.bdcodemp = " +
      std::to_string(prEmpresa);
  // The prefix comes from the argument, not the row; the where clause keeps only that company's
  // items, so both agree. Company 5, key 120, order 1, next 4 gives "5-120-1-4".
  const std::string empresa = std::to_string(prEmpresa);
  return listaNaSecao(m, "TEFMetodos.GetListaOrdemProduto", sql, [&empresa](const TSQLQueryZYN& q) {
    return empresa + "-" + campo(q, "bdchave") + "-" + campo(q, "bdordem") + "-" + campo(q, "bdproxordempro");
  });
}

// A type other than 0 (tax number) or 1 (nickname) builds no statement and
// matches nothing.
rpc::JsonArray GetParticipanteVinculadoLancamento(TEFMetodos& m, const rpc::JsonArray& prCpfCnpj,
                                                  int32_t prTipoBusca) {
  // The job is opened before the type is checked, so even an unknown type passes through it and
  // returns an empty array.
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "GetParticipanteVinculadoLancamento");
  JsonValue resultado = JsonValue::array();
  if (prTipoBusca != 0 && prTipoBusca != 1) return {std::move(resultado)};
  for (const JsonValue& elemento : prCpfCnpj.value.elements()) {
    // Only the first member's value of each object is searched; elements that are not objects, or
    // have no members, are skipped.
    if (!elemento.isObject() || elemento.members().empty()) continue;
    const std::string texto = textoDoValor(elemento.members().front().value);
    const std::string sql =
        prTipoBusca == 0
            ? "SELECT FIRST 1 BDEDITCHAVE, BDCODTER FROM TMP_TTERCEIRO WHERE BDCGCTER = " + quotedSql(texto)
            : " SELECT FIRST 1 BDEDITCHAVE, BDCODTER FROM TMP_TTERCEIRO WHERE BDAPELIDOTER = " +
                  quotedSql(texto) + " AND BDCODPAIS <> 30";
    // A lookup that failed, did not open, or found no participant adds nothing for that text.
    auto query = trabalho.executa(sql, false);
    if (!query || !query->Active() || query->IsEmpty()) continue;
    JsonValue achado = JsonValue::object();
    // The staged BDEDITCHAVE goes out as BDCODTER and the staged BDCODTER as BDALTCODTER, keyed by
    // the searched text, e.g. {"123": {"BDCODTER": "45", "BDALTCODTER": "7"}}.
    achado.add("BDCODTER", JsonValue::string(campo(*query, "BDEDITCHAVE")));
    achado.add("BDALTCODTER", JsonValue::string(campo(*query, "BDCODTER")));
    JsonValue par = JsonValue::object();
    par.add(texto, std::move(achado));
    resultado.append(std::move(par));
  }
  return {std::move(resultado)};
}

rpc::JsonObject GetObjetoVincPart(TEFMetodos& m, const rpc::JsonObject& prObject) {
  TrabalhoImportacao trabalho(m, TipoImportacao::Participantes, "GetObjetoVincPart");
  // TVINC_PART is emptied first, so the select below sees only this call's values; the order
  // delete, inserts, select is required.
  trabalho.executa("delete from TVINC_PART", true);
  for (const JsonMember& par : prObject.value.members()) {
    const std::string valor = textoDoValor(par.value);
    // Empty values are skipped, and members named other than CNPJ or ApelidoTer insert nothing.
    if (valor.empty()) continue;
    if (par.name == "CNPJ")
      trabalho.executa("INSERT INTO TVINC_PART(BDCGCTER) VALUES(" + quotedSql(valor) + ")", true);
    else if (par.name == "ApelidoTer")
      trabalho.executa("INSERT INTO TVINC_PART(BDAPELIDOTER) VALUES(" + quotedSql(valor) + ")", true);
  }
  // Matches by tax number and by nickname are joined with UNION ALL, so a participant found both
  // ways comes back twice; each half is grouped on its own.
  auto query = trabalho.executa(
      "SELECT V.BDCODTER, V.BDNOMETER, V.BDAPELIDOTER, V.BDCGCTER, V.BDCODCID "
      " FROM (SELECT BDCGCTER FROM TVINC_PART WHERE BDCGCTER IS NOT null ) P "
      " LEFT OUTER JOIN TTERCEIRO_REF V ON(V.BDCGCTER = P.BDCGCTER) "
      " WHERE V.bdcodter IS NOT NULL "
      " GROUP BY V.BDCODTER, V.BDNOMETER, V.BDAPELIDOTER, V.BDCGCTER, V.BDCODCID "
      " UNION ALL "
      " SELECT V.BDCODTER, V.BDNOMETER, V.BDAPELIDOTER, V.BDCGCTER, V.BDCODCID "
      " FROM (SELECT BDAPELIDOTER FROM TVINC_PART WHERE BDAPELIDOTER IS NOT null ) P "
      " LEFT OUTER JOIN TTERCEIRO_REF V ON(V.BDAPELIDOTER = P.BDAPELIDOTER) "
      " WHERE V.bdcodter IS NOT NULL "
      " GROUP BY V.BDCODTER, V.BDNOMETER, V.BDAPELIDOTER, V.BDCGCTER, V.BDCODCID ",
      false);
  // A failed select raises here, after the inserts already ran.
  query->raiseIfClosed();
  JsonValue resultado = JsonValue::object();
  for (; !query->Eof(); query->Next()) {
    JsonValue registro = JsonValue::object();
    registro.add("CGCTER", JsonValue::string(campo(*query, "BDCGCTER")));
    registro.add("CODTER", JsonValue::string(campo(*query, "BDCODTER")));
    registro.add("NOMETER", JsonValue::string(campo(*query, "BDNOMETER")));
    registro.add("APELIDOTER", JsonValue::string(campo(*query, "BDAPELIDOTER")));
    registro.add("CODCID", JsonValue::string(campo(*query, "BDCODCID")));
    // Every row is added under the same member name, Registros.
    resultado.add("Registros", std::move(registro));
  }
  return {std::move(resultado)};
}

void SetAuditorIAT(TEFMetodos& m, const std::string& prCodEmp, const std::string& prDataIni,
                   const std::string& prDataFim, const std::string& prSessao,
                   const std::string& prComparativo, const std::string& prSoSelect,
                   const std::string& prEntrada, const std::string& prSaida, const std::string& prRedZ) {
  // The order here is the procedure's parameter order and also the order of kNomes below.
  const std::vector<const std::string*> argumentos = {&prCodEmp,  &prDataIni,     &prDataFim,
                                                      &prSessao,  &prComparativo, &prSoSelect,
                                                      &prEntrada, &prSaida,       &prRedZ};
  // The texts enter the call as they came: each must be one SQL literal.
  for (const std::string* argumento : argumentos)
    if (!argumento->empty() &&
        !TGeraChavesServidor::valorLiteralValido(*argumento, TGeraChavesServidor::ModoLiteral::kLiteralSql))
      throw EAssertionFailed("Argumento enviado ao servidor está inválido! \"" + *argumento +
                             "\" não é um valor SQL.");
  bool nove = false;
  // Any of the last five arguments being filled sends all nine; otherwise only the first four are
  // sent.
  for (size_t i = 4; i < argumentos.size(); ++i) nove = nove || !argumentos[i]->empty();
  const size_t quantos = nove ? 9u : 4u;
  // An empty argument before a given one would leave nothing between its
  // separators, a call the engine refuses: it is refused here, before the
  // lock, with its position.
  static constexpr std::string_view kNomes[] = {"prCodEmp",  "prDataIni",     "prDataFim",
                                                "prSessao",  "prComparativo", "prSoSelect",
                                                "prEntrada", "prSaida",       "prRedZ"};
  // ultimoDado is one past the last filled position. With only prSaida filled, quantos is 9 and
  // ultimoDado is 8; the loop then meets prComparativo empty and raises naming argument 5.
  size_t ultimoDado = 0;
  for (size_t i = 0; i < quantos; ++i)
    if (!argumentos[i]->empty()) ultimoDado = i + 1;
  for (size_t i = 0; i + 1 < ultimoDado; ++i)
    if (argumentos[i]->empty())
      throw EAssertionFailed("Argumento enviado ao servidor está inválido! O argumento " +
                             std::to_string(i + 1) + " (" + std::string(kNomes[i]) +
                             ") está vazio antes de um argumento preenchido.");
  std::string sql = "EXECUTE PROCEDURE SP_AUDITANOTAS_IMENDES(";
  // Arguments are joined by ", " exactly as received, with no quoting added here.
  for (size_t i = 0; i < quantos; ++i) sql += (i == 0 ? "" : ", ") + *argumentos[i];
  sql += ")";

  // A call the engine refuses fails the method with the engine's words
  // (and is in the command log too), not an answer of success.
  remote_methods::TrabalhoCommandText job(m.globais().commandText(), "AuditorIAT");
  // When the call hands back a query, raiseIfClosed on it throws, so the caller sees the failure
  // instead of a normal return; the job stays held across the call.
  if (const auto falhou = m.globais().commandText().ExecuteCommandText(sql, true, false, nullptr, nullptr))
    falhou->raiseIfClosed();
}

std::string GetListaEmpresasVendrix(TEFMetodos& m) {
  const auto ligacoes = m.globais().servicosHost().ligacoes();
  // Without a host link or a running integration thread, the list is the empty string.
  const auto thread = ligacoes.threadVendrix ? ligacoes.threadVendrix() : nullptr;
  return thread ? thread->GetListaEmpresasProperty() : std::string();
}

void SetExecutarGetListaEmpresasVendrix(TEFMetodos& m) {
  const auto ligacoes = m.globais().servicosHost().ligacoes();
  // Without a thread this does nothing; ExecutarAgora asks the existing thread to run its refresh.
  if (const auto thread = ligacoes.threadVendrix ? ligacoes.threadVendrix() : nullptr)
    thread->ExecutarAgora();
}

}  // namespace

void registraConsultasEF(rpc::ClassRegistry& registry) {
  // The parameter names given here are the names the remote callers use for each argument, in the
  // functions' order.
  registry.extend<TEFMetodos>("TEFMetodos")
      .method("GetPodeBuscarNFeSAT", &GetPodeBuscarNFeSAT, {})
      .method("GetListaBico", &GetListaBico, {"prCodEmp"})
      .method("GetListaOrdemProduto", &GetListaOrdemProduto, {"prTipoLancamento", "prEmpresa"})
      .method("GetParticipanteVinculadoLancamento", &GetParticipanteVinculadoLancamento,
              {"prCpfCnpj", "prTipoBusca"})
      .method("GetObjetoVincPart", &GetObjetoVincPart, {"prObject"})
      .method("SetAuditorIAT", &SetAuditorIAT,
              {"prCodEmp", "prDataIni", "prDataFim", "prSessao", "prComparativo", "prSoSelect", "prEntrada",
               "prSaida", "prRedZ"})
      .method("GetListaEmpresasVendrix", &GetListaEmpresasVendrix, {})
      .method("SetExecutarGetListaEmpresasVendrix", &SetExecutarGetListaEmpresasVendrix, {});
}

}  // namespace zyn::tax_books
