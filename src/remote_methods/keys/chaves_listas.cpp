/*
 * Hands out keys and counters from memory, each seeded once from the database through the query
 * its caller passes: key lists from the maxzyn procedure, conversion-factor codes per company and
 * product, and accounting transaction numbers per company. Arguments that maxzyn runs as dynamic
 * SQL are checked first. Every addition goes through somar, which raises EIntOverflow instead of
 * wrapping past 32 bits. The payroll registries guard their map with a mutex passed in from
 * outside.
 */
#include "remote_methods/keys/chaves_listas.h"

#include <algorithm>

#include "common/text/text.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/keys/gera_chaves_servidor.h"

namespace zyn::remote_methods {

namespace {

// The sum is taken in 64 bits before the range check: 2,147,483,647 plus 1 raises, naming oQue in
// the message, instead of wrapping to a negative key.
int32_t somar(int32_t base, int32_t acrescimo, std::string_view oQue) {
  const int64_t soma = int64_t{base} + acrescimo;
  if (soma > INT32_MAX || soma < INT32_MIN)
    throw EIntOverflow("O contador de " + std::string(oQue) + " ultrapassaria o limite de 32 bits.");
  return static_cast<int32_t>(soma);
}

// Only letters, digits, "_", "$", blank, "=", "<", ">", "-" and "." pass, so quotes, parentheses,
// commas and semicolons are refused; empty text passes.
bool condicaoSegura(std::string_view condicao) {
  return std::all_of(condicao.begin(), condicao.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == ' ' || c == '=' || c == '<' || c == '>' || c == '-' || c == '.';
  });
}

// "(COLUNA = literal)" clauses joined by " and ", each literal an integer or
// a quoted string: the condition of a key list keyed by column values.
bool condicaoDeColunas(std::string_view condicao) {
  if (condicao.empty()) return false;
  size_t i = 0;
  while (true) {
    // Walks clause by clause: "(BDCODEMP = 1) and (BDUF = 'SP')" reads the name BDCODEMP and the
    // literal 1 up to the first ")", then " and ", then the name BDUF and a quoted literal through
    // its closing quote.
    if (condicao.substr(i, 1) != "(") return false;
    const size_t igual = condicao.find(" = ", i + 1);
    if (igual == std::string_view::npos) return false;
    if (!TGeraChavesServidor::identificadorValido(condicao.substr(i + 1, igual - i - 1))) return false;
    size_t fim = igual + 3;
    if (condicao.substr(fim, 1) == "'") {
      // Through the closing quote: doubled quotes stay inside.
      for (++fim;; ++fim) {
        // A quoted literal with no lone closing quote before the end refuses the condition; a
        // doubled quote, as in 'A''B', is stepped over and stays inside.
        if (fim >= condicao.size()) return false;
        if (condicao[fim] != '\'') continue;
        if (fim + 1 < condicao.size() && condicao[fim + 1] == '\'') {
          ++fim;
          continue;
        }
        ++fim;
        break;
      }
    } else {
      // An unquoted literal ends at the first ")", and the text before it must pass
      // valorLiteralValido in its default mode.
      fim = condicao.find(')', fim);
      if (fim == std::string_view::npos) return false;
    }
    if (!TGeraChavesServidor::valorLiteralValido(condicao.substr(igual + 3, fim - igual - 3))) return false;
    if (condicao.substr(fim, 1) != ")") return false;
    i = fim + 1;
    if (i == condicao.size()) return true;
    // Joints must be exactly " and ", lower case with single blanks; any other spacing or trailing
    // text refuses the condition.
    if (condicao.substr(i, 5) != " and ") return false;
    i += 5;
  }
}

}  // namespace

void abrirOuFalhar(TSQLQueryZYN& query) {
  query.Open();
  if (!query.Active())
    throw EDatabaseError(std::string(TSQLQueryZYN::kClassName) +
                         ": Cannot perform this operation on a closed dataset");
}

void VerificaArgumentosMaxZyn(std::string_view prNomeTabela, std::string_view prNomeCampo,
                              std::string_view prCondicoes) {
  if (!TGeraChavesServidor::identificadorValido(trim(prNomeTabela)))
    throw Exception("Nome de tabela inválido: \"" + std::string(prNomeTabela) + "\".");
  if (!TGeraChavesServidor::identificadorValido(trim(prNomeCampo)))
    throw Exception("Nome de campo inválido: \"" + std::string(prNomeCampo) + "\".");
  if (!condicaoSegura(prCondicoes) && !condicaoDeColunas(prCondicoes))
    throw Exception("Condição inválida: \"" + std::string(prCondicoes) + "\".");
}

int32_t GetChave_StringListChave(TSQLQueryZYN& query, TStringListChave& prStringListChave,
                                 std::string_view prNomeTabela, std::string_view prNomeCampo,
                                 std::string_view prCondicoes, std::string_view prChaveSL, int32_t prChave,
                                 int32_t /*prEmp*/) {
  // The shared query is closed and cleared on every call, even when the list answers from memory.
  query.Close();
  query.clearSQL();
  // List keys are upper-cased, so "abc" and "ABC" name the same list entry.
  const std::string chaveLista = upperAscii(prChaveSL);
  int indice = prStringListChave.IndexOf(chaveLista);
  int32_t valor = 0;
  if (indice < 0) {
    VerificaArgumentosMaxZyn(prNomeTabela, prNomeCampo, prCondicoes);
    // maxzyn receives the column twice, then the condition and the table, each quoted as a SQL
    // string literal.
    query.setSQL("select bdresult NovaChave from maxzyn(" + quotedSql(prNomeCampo) + "," +
                 quotedSql(prNomeCampo) + "," + quotedSql(prCondicoes) + "," + quotedSql(prNomeTabela) + ")");
    query.openOrRaise();
    // No value reads as 0; anything above 2,147,483,647 raises rather than narrowing.
    const int64_t lido = query.FieldByName("NovaChave").asInt64().value_or(0);
    query.Close();
    if (lido > INT32_MAX)
      throw EIntOverflow("A chave de " + std::string(prNomeTabela) + " passa de 2147483647.");
    valor = static_cast<int32_t>(lido);
    if (valor < prChave) valor = prChave;
    indice = prStringListChave.Add(chaveLista);
    prStringListChave.SetChave(indice, valor);
  } else {
    valor = prStringListChave.GetChave(indice);
  }
  // Worked cases with a stored value of 10: prChave 0 stores and answers 11; 5 answers 5 and keeps
  // 10; 15 stores and answers 15; -1 answers 10 untouched.
  if (valor < prChave) valor = prChave;
  if (prChave == 0) valor = somar(valor, 1, prNomeTabela);
  prStringListChave.SetChave(indice, valor);
  if (prChave > 0 && prChave < valor) return prChave;
  return valor;
}

// --- TCadFatConvCollection ---

int TCadFatConvCollection::GetProduto(int32_t prCodEmp, int32_t prCodProd) const {
  for (size_t i = 0; i < itens_.size(); ++i)
    if (itens_[i].Empresa == prCodEmp && itens_[i].Produto == prCodProd) return static_cast<int>(i);
  return -1;
}

// Answers the last code of a block of prTotalRegistro codes: with a stored 100 and 5 requested,
// the item becomes 105 and the caller uses 101 to 105.
int32_t TCadFatConvCollection::GetCodigo(TSQLQueryZYN& query, int32_t prCodEmp, int32_t prCodProd,
                                         int32_t prTotalRegistro) {
  const int indice = GetProduto(prCodEmp, prCodProd);
  if (indice < 0) return AddFatorConversao(query, prCodEmp, prCodProd, prTotalRegistro);
  TCadFatConvItens& item = itens_[static_cast<size_t>(indice)];
  item.Codigo = somar(item.Codigo, prTotalRegistro, "fatores de conversão");
  return item.Codigo;
}

int32_t TCadFatConvCollection::AddFatorConversao(TSQLQueryZYN& query, int32_t prCodEmp, int32_t prCodProd,
                                                 int32_t prTotalRegistro) {
  const int32_t codigo = GetCodigoBanco(query, prCodEmp, prCodProd, prTotalRegistro);
  itens_.push_back({prCodEmp, prCodProd, codigo});
  return codigo;
}

int32_t TCadFatConvCollection::GetCodigoBanco(TSQLQueryZYN& query, int32_t prCodEmp, int32_t prCodProd,
                                              int32_t prTotalRegistro) {
  query.Close();
  query.setSQL("select Max(bdcodfatcon) as NovaChave from TFATCONV where (bdcodemp = " +
               std::to_string(prCodEmp) + ") and (bdcodprod = " + std::to_string(prCodProd) + ")");
  query.openOrRaise();
  // No row for the pair reads as 0, so its first block of 3 answers 3; a maximum above the 32-bit
  // range is clamped, so the addition raises instead of truncating.
  const int64_t maior = query.FieldByName("NovaChave").asInt64().value_or(0);
  query.Close();
  return somar(static_cast<int32_t>(std::min<int64_t>(maior, INT32_MAX)), prTotalRegistro,
               "fatores de conversão");
}

// --- TTransacaoContabilCollection ---

int TTransacaoContabilCollection::GetEmpresa(int32_t prEmpresa) const {
  for (size_t i = 0; i < itens_.size(); ++i)
    if (itens_[i].Empresa == prEmpresa) return static_cast<int>(i);
  return -1;
}

int32_t TTransacaoContabilCollection::GetTransacaoContabil(TSQLQueryZYN& query, int32_t prEmpresa,
                                                           int32_t prTotalRegistro) {
  const int indice = GetEmpresa(prEmpresa);
  if (indice < 0) return AddTransacao(query, prEmpresa, prTotalRegistro);
  auto& item = itens_[static_cast<size_t>(indice)];
  item.Transacao = somar(item.Transacao, prTotalRegistro, "transações contábeis");
  return item.Transacao;
}

int32_t TTransacaoContabilCollection::AddTransacao(TSQLQueryZYN& query, int32_t prEmpresa,
                                                   int32_t prTotalRegistro) {
  const int32_t transacao = GetTransacaoBanco(query, prEmpresa, prTotalRegistro);
  itens_.push_back({prEmpresa, transacao});
  return transacao;
}

int32_t TTransacaoContabilCollection::GetTransacaoBanco(TSQLQueryZYN& query, int32_t prEmpresa,
                                                        int32_t prTotalRegistro) {
  // Reads the company itself and every company naming it as head office in bdcodmatriz.
  query.Close();
  query.setSQL("select bdcodemp from tempresas where bdcodemp = " + std::to_string(prEmpresa) +
               " or bdcodmatriz = " + std::to_string(prEmpresa));
  query.openOrRaise();
  // Codes are collected first because the same query object runs the per-company reads; running
  // them during the iteration would close the result being walked.
  std::vector<int64_t> empresas;
  for (; !query.Eof(); query.Next()) empresas.push_back(query.FieldByName("bdcodemp").asInt64().value_or(0));
  query.Close();

  int64_t maior = 0;
  for (const int64_t empresa : empresas) {
    // For each company and each of the two tables, the first row in descending order is its
    // highest positive transaction; the largest over all of them is kept, and when no company is
    // found the seed stays 0.
    for (const char* tabela : {"vkrd_empresas_tlan", "vkrd_lx_empresas_tlan"}) {
      query.Close();
      query.clearSQL();
      query.addSQL("select first 1 bdtransacao as UltimaTransacao");
      query.addSQL(std::string("from ") + tabela);
      query.addSQL("where bdcodemp = " + std::to_string(empresa) + " and bdtransacao > 0");
      query.addSQL("order by bdcodemp desc, bdtransacao desc");
      query.openOrRaise();
      maior = std::max(maior, query.FieldByName("UltimaTransacao").asInt64().value_or(0));
      query.Close();
    }
  }
  return somar(static_cast<int32_t>(std::min<int64_t>(maior, INT32_MAX)), prTotalRegistro,
               "transações contábeis");
}

void TTransacaoContabilCollection::DeleteTransacao(int32_t prEmpresa) {
  const int indice = GetEmpresa(prEmpresa);
  // An unknown company is ignored; a removed one is seeded from the database on its next request.
  if (indice >= 0) itens_.erase(itens_.begin() + indice);
}

// --- TCalculoFolha ---

bool TCalculoFolha::AddEmpresa(int32_t prEmpresa) {
  std::lock_guard lock(lock_);
  // operator[] inserts an empty slot for a new code; a slot that already holds a record means
  // another caller registered the company first.
  auto& slot = FEmpresas[prEmpresa];
  if (slot) return false;
  slot = std::make_unique<TDados_Empresa_RH>();
  slot->SetEmpresa(prEmpresa);
  return true;
}

void TCalculoFolha::RemoveEmpresa(int32_t prEmpresa) {
  std::lock_guard lock(lock_);
  FEmpresas.erase(prEmpresa);
}

}  // namespace zyn::remote_methods
