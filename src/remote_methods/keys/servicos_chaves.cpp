// The key services of TZYNMetodos and TContabilidadeMetodos: each binds one
// table to the key generator, a key list, a counter of its own or a shared
// key maker. Services other than the generator's hold the global
// key-allocation section while they read and change their counter.
//
// A count below 1 reserves one key: a counter that did not move would hand
// out again a key that was already handed out.

#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>

#include "common/text/text.h"
#include "database/sql_query.h"
#include "remote_methods/keys/chaves_listas.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::remote_methods {

namespace {

// Clamps the requested count to at least 1: bloco(0) and bloco(-5) both give 1, bloco(3) gives 3.
int32_t bloco(int32_t quantidade) { return quantidade < 1 ? 1 : quantidade; }

// Adds a block to a counter and refuses to wrap: somar(2147483640, 5) gives 2147483645, while
// somar(2147483647, 1) would be 2147483648 and raises EIntOverflow. Only the upper bound is
// checked.
int32_t somar(int32_t base, int32_t acrescimo) {
  // Widening to 64 bits before adding lets the sum pass INT32_MAX without overflowing, so the
  // comparison below can see it.
  const int64_t soma = int64_t{base} + acrescimo;
  if (soma > INT32_MAX) throw EIntOverflow("O contador de chaves ultrapassaria 2147483647.");
  return static_cast<int32_t>(soma);
}

// Decimal text of a value, used to splice integers into the conditions, list keys and key-field
// values built below.
std::string d(int32_t valor) { return std::to_string(valor); }

// Reads column MX (or the named one) of a one-row seed statement; null is 0.
// A statement that did not run raises: an empty answer must not seed.
int32_t lerSemente(TSQLQueryZYN& query, const std::string& sql, std::string_view coluna = "MX") {
  // The same session query serves every service in this file, so any earlier result is closed
  // before its text is replaced.
  query.Close();
  query.setSQL(sql);
  abrirOuFalhar(query);
  // The column is read as 64 bits so that a value wider than 32 bits reaches the clamp below
  // instead of being cut.
  const int64_t valor = query.FieldByName(coluna).asInt64().value_or(0);
  query.Close();
  // A stored maximum of 3000000000 becomes 2147483647 here. A later somar on that seed then raises
  // rather than handing out a wrapped key.
  return static_cast<int32_t>(std::clamp<int64_t>(valor, INT32_MIN, INT32_MAX));
}

// "counter not 0: counter + count; else MX + count", under the section.
// The counter and the list are reached only through the section: the
// callers name them by their member.
int32_t contadorSemeado(TMetodosPadrao& m, std::string_view processo, int32_t EstadoChaves::*campo,
                        const std::string& sql, int32_t quantidade, bool somentePositivo = false) {
  // The section is entered before the key state is locked. Both are released in reverse order when
  // the function returns or throws, so a failed seed read leaves the counter as it was.
  SecaoPID secao(m.util(), std::string(processo));
  auto chaves = m.globais().chaves().lock();
  // The pointer to member picks which EstadoChaves field this service owns. Binding a reference
  // makes the write below land in the shared state.
  int32_t& contador = (*chaves).*campo;
  // With somentePositivo a negative counter also counts as unseeded and is read again from the
  // database. Without it, only 0 triggers the read: a counter of -3 would be treated as seeded.
  const bool semeado = somentePositivo ? contador > 0 : contador != 0;
  // The seed statements return the plain maximum, so the first block counts on from it. When the
  // table is empty or the maximum is null, the seed is 0.
  const int32_t base = semeado ? contador : lerSemente(m.util().FPIDSQLQuery(), sql);
  // Worked case: counter 0, MX 120, quantidade 5 gives a stored and returned 125. A following call
  // with 1 then gives 126 without touching the database.
  contador = somar(base, bloco(quantidade));
  return contador;
}

// "counter not 0: counter + 1; else MX", under the section.
// The counter is reached only inside the section: the maps that hold some
// of them are shared by every session.
int32_t contadorProximo(TMetodosPadrao& m, std::string_view processo,
                        const std::function<int32_t&(EstadoChaves&)>& acessar, const std::string& sql) {
  SecaoPID secao(m.util(), std::string(processo));
  auto chaves = m.globais().chaves().lock();
  // The accessor runs only after the lock is taken. For the map-held counters, operator[] creates
  // a 0 entry on a company's first request, and that 0 reads as unseeded below.
  int32_t& contador = acessar(*chaves);
  // These seed statements already add 1 to the maximum, so the seed is returned as is. Example:
  // highest BDCHAVE 7 gives MX 8, returned, and the next call gives 9. An empty table gives
  // coalesce(null, 0) + 1 = 1.
  contador = contador != 0 ? somar(contador, 1) : lerSemente(m.util().FPIDSQLQuery(), sql);
  return contador;
}

// A key-list service: one call, or two for a block (the second with
// the block's last key as the requested key).
int32_t chaveLista(TMetodosPadrao& m, std::string_view processo, TStringListChave EstadoChaves::*membro,
                   std::string_view tabela, std::string_view campo, const std::string& condicao,
                   const std::string& chaveDaLista, int32_t prChave,
                   std::optional<int32_t> segundaChamadaAcrescimo) {
  SecaoPID secao(m.util(), std::string(processo));
  auto chaves = m.globais().chaves().lock();
  // The list is reached through the locked state, so both calls below see and change the same list
  // without another session in between.
  TStringListChave& lista = (*chaves).*membro;
  // The first call asks for the caller's requested key, always with prEmp 0.
  const int32_t primeira =
      m.GetChave_StringListChave(lista, tabela, campo, condicao, chaveDaLista, prChave, 0);
  // Without an increment the first answer is the service's result.
  if (!segundaChamadaAcrescimo) return primeira;
  // For a block, the second call requests the first answer plus the increment. If the first call
  // answers 10 and the increment is 2, the second call requests 12, and its answer is what the
  // service returns. The somar guard raises before a request past INT32_MAX.
  return m.GetChave_StringListChave(lista, tabela, campo, condicao, chaveDaLista,
                                    somar(primeira, *segundaChamadaAcrescimo), 0);
}

// Splits a ";"-separated list of field names or values, trimming each part. "BDCODEMP; BDTELA"
// gives {"BDCODEMP", "BDTELA"}.
std::vector<std::string> separar(const std::string& texto) {
  std::vector<std::string> partes;
  // A blank text stands for no fields at all, so an empty list of names matches an equally blank
  // list of values in the count check.
  if (trim(texto).empty()) return partes;
  // Empty parts are kept, not dropped, so "A;;B" gives three entries and is compared as three in
  // the count check.
  for (const auto& parte : splitAll(texto, ';')) partes.emplace_back(trim(parte));
  return partes;
}

}  // namespace

// Binds the list lookup to this session's FPIDSQLQuery, the query the key-list services use while
// they hold the section.
int32_t TMetodosPadrao::GetChave_StringListChave(TStringListChave& prStringListChave,
                                                 std::string_view prNomeTabela, std::string_view prNomeCampo,
                                                 std::string_view prCondicoes, std::string_view prChaveSL,
                                                 int32_t prChave, int32_t prEmp) {
  return remote_methods::GetChave_StringListChave(util().FPIDSQLQuery(), prStringListChave, prNomeTabela,
                                                  prNomeCampo, prCondicoes, prChaveSL, prChave, prEmp);
}

// ---------------------------------------------------------------------------
// TZYNMetodos: on the key generator

int32_t TZYNMetodos::GetChave_EXPORTACAO_ITEMSTELA_CONFIG(int32_t prCodEmp, const std::string& prTela) {
  // The screen name goes through quotedSql before it becomes a key-field value, while the company
  // code is spliced as a number. One BDSEQUENCIA key is asked for each call.
  return globais().geraChaves().GeraChaveServidor("TEXPORTACAO_ITEMSTELA_CONFIG", {"BDCODEMP", "BDTELA"},
                                                  {d(prCodEmp), quotedSql(prTela)}, "BDSEQUENCIA", 1);
}

int32_t TZYNMetodos::GetChave_PARCELAIMPOSTOPGTO(int32_t prCodEmp, int32_t prChave, int32_t prCodPar,
                                                 int32_t prCodParPgto, int32_t prQtdChave) {
  // prCodParPgto travels in the same last position where the ZYN_CHAVE_BASE services pass their
  // requested key, with prQtdChave as the count.
  return globais().geraChaves().GeraChaveServidor("TPARCELAIMPOSTOPGTO", {"BDCODEMP", "BDCHAVE", "BDCODPAR"},
                                                  {d(prCodEmp), d(prChave), d(prCodPar)}, "BDCODPGTOPAR",
                                                  prQtdChave, {}, {}, -1, prCodParPgto);
}

// Defines one TZYNMetodos service per table that has no key fields besides the key itself. The
// macro's fourth argument only names the parameter that carries the requested key into the last
// position of GeraChaveServidor.
#define ZYN_CHAVE_BASE(Metodo, Tabela, Campo, Requisitado)                                         \
  int32_t TZYNMetodos::Metodo(int32_t Requisitado, int32_t prQtdChave) {                           \
    return globais().geraChaves().GeraChaveServidor(Tabela, {}, {}, Campo, prQtdChave, {}, {}, -1, \
                                                    Requisitado);                                  \
  }
// Each use below expands to a full method definition. The macro is undefined right after the last
// one, so the name does not leak into the rest of the file.
ZYN_CHAVE_BASE(GetChave_VEF_BASE_TCONFGIAST, "VEF_BASE_TCONFGIAST", "BDCODCONFGIAST", prChave_Codigo)
ZYN_CHAVE_BASE(GetChave_VEF_BASE_TPLANOSIMPORTACAO, "VEF_BASE_TPLANOSIMPORTACAO", "BDCODPLANO",
               prChave_Codigo)
ZYN_CHAVE_BASE(GetChave_VEF_BASE_TCONFDECLANRJ, "VEF_BASE_TCONFDECLANRJ", "BDCODCONFDECLANRJ", prChave_Codigo)
ZYN_CHAVE_BASE(GetChave_VEF_BASE_TPLACONFADRCST, "VEF_BASE_TPLACONFADRCST", "BDCODPLANOCONFADRCST",
               prChave_Codigo)
ZYN_CHAVE_BASE(GetChave_VEF_BASE_TPLAIMPE115, "VEF_BASE_TPLAIMPE115", "BDCODPLAE115", prCodPlaE115)
ZYN_CHAVE_BASE(GetChave_VEF_BASE_TPLANOCAT42SP, "VEF_BASE_TPLANOCAT42SP", "BDCODPLACAT42SP", prChave_Codigo)
ZYN_CHAVE_BASE(GetChave_VEF_BASE_TPLANOCCAUTOMATICO, "VEF_BASE_TPLANOCCAUTOMATICO", "BDCODPLANOCCAUTO",
               prChave_Codigo)
ZYN_CHAVE_BASE(GetChave_VEF_BASE_TPLANOCONFSN, "VEF_BASE_TPLANOCONFSN", "BDCODPLANOCONFSN", prChave_Codigo)
#undef ZYN_CHAVE_BASE

int32_t TZYNMetodos::GetCodigoSelecaoContas(int32_t prTotalContas) {
  // The whole selection table shares one BDCODIGOSELCONTA sequence, and prTotalContas is the block
  // size passed to the generator.
  return globais().geraChaves().GeraChaveServidor("TSELECOESEMP_CONTA", {}, {}, "BDCODIGOSELCONTA",
                                                  prTotalContas);
}

int32_t TZYNMetodos::getChaveBlocoNotas() {
  // One BDCODIGO of BLOCONOTAS per call, with no key fields to narrow it.
  return globais().geraChaves().GeraChaveServidor("BLOCONOTAS", {}, {}, "BDCODIGO", 1);
}

// Generates keys for a table, fields and key column named by the client as text. Every name and
// value is checked before any statement is built from it.
int32_t TZYNMetodos::GetChaveNoServidor(const std::string& prTabela,
                                        const std::string& prCamposPKTirandoChave,
                                        const std::string& prValoresCamposPKTirandoChave,
                                        const std::string& prCampoChave, int32_t prQuantidadeChaves) {
  // Both lists go through separar, so they are counted the same way: "A;B" against "1" raises with
  // "A quantidade de valores (1) difere da quantidade de campos (2)."
  const std::vector<std::string> campos = separar(prCamposPKTirandoChave);
  const std::vector<std::string> valores = separar(prValoresCamposPKTirandoChave);
  if (campos.size() != valores.size())
    throw Exception("A quantidade de valores (" + d(static_cast<int32_t>(valores.size())) +
                    ") difere da quantidade de campos (" + d(static_cast<int32_t>(campos.size())) + ").");
  // The client's text is checked before any statement is built from it.
  for (size_t i = 0; i < valores.size(); ++i)
    if (!TGeraChavesServidor::valorLiteralValido(valores[i]))
      throw Exception("Valor inválido para o campo " + campos[i] + ": \"" + valores[i] + "\".");
  // The key column is checked together with the key fields, although only the key fields are
  // passed as such to the generator below.
  std::vector<std::string> nomes = campos;
  // The key column is trimmed here and again in the generator call, so the name that is checked
  // and the name that is used match.
  nomes.emplace_back(trim(prCampoChave));
  TGeraChavesServidor& gerador = globais().geraChaves();
  // The names are checked against the table before any key is generated.
  gerador.VerificaNomes(prTabela, nomes);
  // The generator receives the fields and values after separar has trimmed them, and the count
  // exactly as the client sent it.
  return gerador.GeraChaveServidor(prTabela, campos, valores, trim(prCampoChave), prQuantidadeChaves);
}

// ---------------------------------------------------------------------------
// TZYNMetodos: on the key lists

int32_t TZYNMetodos::GetChaveContratoImobiliario(int32_t prChave, int32_t prCodEmp, int32_t prQtdChave) {
  // The list key joins company and requested key, e.g. "5.10". A count of 3 makes a second call
  // whose requested key is the first answer plus 2, so the three keys end at the second answer.
  return chaveLista(*this, "TZYNMetodos.GetChaveContratoImobiliario", &EstadoChaves::FContratoImobiliario,
                    "TCONTRATO_IMOBILIARIO", "BDCHAVE", "BDCODEMP = " + d(prCodEmp),
                    d(prCodEmp) + "." + d(prChave), prChave,
                    prQtdChave > 1 ? std::optional<int32_t>(prQtdChave - 1) : std::nullopt);
}

int32_t TZYNMetodos::GetChaveProcesso(int32_t prCodProcesso, int32_t prCodEmp) {
  // One key per call: no increment, so only the first lookup runs.
  return chaveLista(*this, "TZYNMetodos.GetChaveProcesso", &EstadoChaves::FCadProcessos, "TPROCESSO_JUDADM",
                    "BDCODPROCESSO", "BDCODEMP = " + d(prCodEmp), d(prCodEmp) + "." + d(prCodProcesso),
                    prCodProcesso, std::nullopt);
}

int32_t TZYNMetodos::GetChaveVincProcessoConci(int32_t prCodEmp, int32_t prCodProc, int32_t prChaveVinc,
                                               int32_t prQtdChaves) {
  // The list key has three parts, company.process.link, and the condition binds both company and
  // process, so each process of a company keeps its own sequence.
  return chaveLista(*this, "TZYNMetodos.GetChaveVincProcessoConci", &EstadoChaves::FChaveVincProcConci,
                    "VFIN_BASE_TVINCPROCESSOCONCI", "BDCHAVEVINC",
                    "BDCODEMP = " + d(prCodEmp) + " and BDCODPROC = " + d(prCodProc),
                    d(prCodEmp) + "." + d(prCodProc) + "." + d(prChaveVinc), prChaveVinc,
                    prQtdChaves > 1 ? std::optional<int32_t>(prQtdChaves - 1) : std::nullopt);
}

int32_t TZYNMetodos::GetCodigoTerceiroEmp(int32_t prEmpresa, int32_t prCodigo) {
  // The list key is the company alone, and the requested code is passed through unchanged.
  return chaveLista(*this, "TZYNMetodos.GetCodigoTerceiroEmp", &EstadoChaves::FCadTerceiroEmp,
                    "TTERCEIRO_EMP", "BDCODIGO", "bdcodemp = " + d(prEmpresa), d(prEmpresa), prCodigo,
                    std::nullopt);
}

int32_t TZYNMetodos::GetCodigoEmpresasSCP(int32_t prEmpresa, int32_t prCodigo) {
  // Same shape as GetCodigoTerceiroEmp, on BDCODSCP of TEMPRESAS_SCP.
  return chaveLista(*this, "TZYNMetodos.GetCodigoEmpresasSCP", &EstadoChaves::FCadEmpresasSCP,
                    "TEMPRESAS_SCP", "BDCODSCP", "bdcodemp = " + d(prEmpresa), d(prEmpresa), prCodigo,
                    std::nullopt);
}

// Condition and list key are both empty here, unlike the company-bound lists. With a count of 3
// and a first answer of 10, the second call requests 13.
int32_t TZYNMetodos::GetCodigo_CadCertificado(int32_t prCodigo, int32_t prQtdChave) {
  // The block's second call adds the whole count, not count - 1.
  return chaveLista(*this, "TZYNMetodos.GetCodigo_CadCertificado", &EstadoChaves::FCadCertificado,
                    "TCADCERTIFICADO", "BDCODIGO", "", "", prCodigo,
                    prQtdChave > 1 ? std::optional<int32_t>(prQtdChave) : std::nullopt);
}

int32_t TZYNMetodos::GetCodigo_UnidadeMedida(int32_t prCodigo, int32_t prQtdChave) {
  // Same block rule as GetCodigo_CadCertificado: the second call requests the first answer plus
  // the whole count.
  return chaveLista(*this, "TZYNMetodos.GetCodigo_UnidadeMedida", &EstadoChaves::FUnidadeMedida,
                    "TUNIDADEMEDIDA", "BDCODUNIMED", "", "", prCodigo,
                    prQtdChave > 1 ? std::optional<int32_t>(prQtdChave) : std::nullopt);
}

// ---------------------------------------------------------------------------
// TZYNMetodos: counters seeded by one statement

int32_t TZYNMetodos::GetCodigoPlanoTroca(int32_t prTotalRegistro) {
  // The code 999999 is left out of the maximum, so a row holding it does not set the seed. With a
  // maximum of 45 and a count of 2, the first call returns 47.
  return contadorSemeado(
      *this, "TZYNMetodos.GetCodigoPlanoTroca", &EstadoChaves::FCodigoPlanoTroca,
      "select max(bdCODPLATROCA) as MX from VEF_BASE_TPLATROCA where bdCODPLATROCA <> 999999",
      prTotalRegistro);
}

int32_t TZYNMetodos::GetCodigoPlanoTrocaCFOP(int32_t prTotalRegistro) {
  // No code is excluded here: the whole table's maximum seeds the counter.
  return contadorSemeado(*this, "TZYNMetodos.GetCodigoPlanoTrocaCFOP", &EstadoChaves::FCodigoPlanoTrocaCFOP,
                         "select max(BDCODPLACFOP) as MX from VEF_BASE_TPLANOCFOP", prTotalRegistro);
}

int32_t TZYNMetodos::GetCodigoPlanoTrocaContabil(int32_t prTotalRegistro) {
  // The seed ignores the code 999999, as in GetCodigoPlanoTroca, on BDCODPLATROCAINT.
  return contadorSemeado(
      *this, "TZYNMetodos.GetCodigoPlanoTrocaContabil", &EstadoChaves::FCodigoPlanoTrocaContabil,
      "select max(BDCODPLATROCAINT) as MX from VKRD_PLANOTROCA_TINTEGRACOES where BDCODPLATROCAINT <> 999999",
      prTotalRegistro);
}

int32_t TZYNMetodos::GetCodigoPlanoTrocaContabilizacao(int32_t prTotalRegistro) {
  // The seed ignores the code 999999 of BDCODINT.
  return contadorSemeado(
      *this, "TZYNMetodos.GetCodigoPlanoTrocaContabilizacao", &EstadoChaves::FCodPlaTrocaContabilizacao,
      "Select MAX(BDCODINT) as MX from VINT_BASE_TINTONLINE where BDCODINT <> 999999", prTotalRegistro);
}

int32_t TZYNMetodos::GetCodigoTerceiro(int32_t prTotalRegistro) {
  // The trailing true re-reads the seed whenever the counter is not positive, not only when it is
  // 0.
  return contadorSemeado(*this, "TZYNMetodos.GetCodigoTerceiro", &EstadoChaves::FCodigoTerceiro,
                         "select max(bdCODTER) as MX from TTERCEIRO where bdcodter <> 999999",
                         prTotalRegistro, true);
}

int32_t TZYNMetodos::GetChave_ReqLivros(int32_t prEmpresa) {
  // One counter per company, created on that company's first request.
  return contadorProximo(
      *this, "TZYNMetodos.GetChave_ReqLivros",
      [&](EstadoChaves& chaves) -> int32_t& { return chaves.FChave_ReqLivros[prEmpresa]; },
      "select coalesce(max(BDCHAVE), 0)+1 as MX from VEF_EMP_TREQLIVROS where BDCODEMP = " + d(prEmpresa));
}

int32_t TZYNMetodos::GetOrdem_ReqLivrosItens(int32_t prEmpresa, int32_t prChave) {
  // Counters are kept per company and key pair, so each request's items count their orders
  // separately.
  return contadorProximo(
      *this, "TZYNMetodos.GetOrdem_ReqLivrosItens",
      [&](EstadoChaves& chaves) -> int32_t& {
        // The braces build the pair key, and operator[] inserts a 0 counter for a pair seen for
        // the first time.
        return chaves.FOrdem_ReqLivrosItens[{prEmpresa, prChave}];
      },
      "select coalesce(max(BDORDEM), 0)+1 as MX from VEF_EMP_TREQLIVROSITENS where BDCODEMP = " +
          d(prEmpresa) + " and BDCHAVE = " + d(prChave));
}

// The parameter is ignored: every caller shares one counter across the table.
int32_t TZYNMetodos::GetCodigoComplementoHistVinculo(int32_t /*prCodigo*/) {
  return contadorProximo(
      *this, "TZYNMetodos.GetCodigoComplementoHistVinculo",
      [](EstadoChaves& chaves) -> int32_t& { return chaves.FCodigoComplementoHistVinc; },
      "select coalesce(max(BDORDEMVINC), 0)+1 as MX from TCOMPLEMENTO_HIST_VINC");
}

// Unlike the other seeded counters, the seed is the highest bdcodrep itself, read from that
// column, and 1 is added on every call. With a highest code of 40, the first call returns 41.
int32_t TZYNMetodos::getChaveGeradorRelatorio() {
  SecaoPID secao(util(), "TZYNMetodos.getChaveGeradorRelatorio");
  auto chaves = globais().chaves().lock();
  int32_t& contador = chaves->FChaveGeradorRelatorio;
  // A counter of 0 or below is re-seeded, so a negative value never becomes the base.
  if (contador <= 0)
    contador = lerSemente(util().FPIDSQLQuery(),
                          "select first 1 bdcodrep from TREPOSITORIO order by bdcodrep desc", "bdcodrep");
  contador = somar(contador, 1);
  return contador;
}

// ---------------------------------------------------------------------------
// TZYNMetodos: on the shared key makers

int32_t TZYNMetodos::GetChave_Darf(int32_t prEmpresa) {
  SecaoPID secao(util(), "TZYNMetodos.GetChave_Darf");
  // The lock is a temporary that lives until the end of this full expression, so the whole
  // GetChaveDarf call runs while the key state is locked.
  return globais().chaves().lock()->FDarfPadrao.GetChaveDarf(util().FPIDSQLQuery(), prEmpresa).ChaveDarf();
}

int32_t TZYNMetodos::GetChavePgto_Darf(int32_t prEmpresa, int32_t prTotalRegistros) {
  SecaoPID secao(util(), "TZYNMetodos.GetChavePgto_Darf");
  auto chaves = globais().chaves().lock();
  // bloco is applied here, so the maker always receives a block of at least 1.
  return chaves->FDarfPadrao.GetChavePgtoDarf(util().FPIDSQLQuery(), prEmpresa, bloco(prTotalRegistros))
      .ChavePgtoDarf();
}

int32_t TZYNMetodos::GetCodigoPagamento_DARF(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo,
                                             int32_t prOrdem, int32_t prReferencia, int32_t prQuota) {
  SecaoPID secao(util(), "TZYNMetodos.GetCodigoPagamento_DARF");
  auto chaves = globais().chaves().lock();
  // The DARF is looked up by all six values, order included. The payment code is read from the
  // entry the maker answers.
  return chaves->FDarfPadrao
      .GetNovoCodigoPagamento(util().FPIDSQLQuery(), prEmpresa, prImposto, prPeriodo, prOrdem, prReferencia,
                              prQuota)
      .CodigoPagamento();
}

int32_t TZYNMetodos::GetOrdem_DARF(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo,
                                   int32_t prReferencia, int32_t prQuota) {
  SecaoPID secao(util(), "TZYNMetodos.GetOrdem_DARF");
  auto chaves = globais().chaves().lock();
  // The order is counted among entries that match the five values, without the order itself.
  return chaves->FDarfPadrao
      .GetNovaOrdem(util().FPIDSQLQuery(), prEmpresa, prImposto, prPeriodo, prReferencia, prQuota)
      .Ordem();
}

int32_t TZYNMetodos::GetCodigoBem(int32_t prEmpresa, int32_t prTotalRegistro) {
  SecaoPID secao(util(), "TZYNMetodos.GetCodigoBem");
  auto chaves = globais().chaves().lock();
  // The count is clamped to at least 1 before the maker reserves the block, and the block's last
  // code is returned.
  return chaves->FBem.GetCodigoBem(util().FPIDSQLQuery(), prEmpresa, bloco(prTotalRegistro)).CodigoBem();
}

int32_t TZYNMetodos::GetConta(int32_t prPlano) {
  SecaoPID secao(util(), "TZYNMetodos.GetConta");
  // The query is fetched before the lock and passed to both calls, so the chart check and the
  // account read run on the same statement object.
  TSQLQueryZYN& query = util().FPIDSQLQuery();
  // GetItem raises when the chart is not registered, and in that case no account is counted. The
  // temporary lock covers the whole chain.
  return globais().chaves().lock()->FPlanoContas.GetItem(query, prPlano).GetNovaConta(query).Conta();
}

// ---------------------------------------------------------------------------
// TZYNMetodos: others

int32_t TZYNMetodos::GetCodigoFatConv(int32_t prCodEmp, int32_t prCodProd, int32_t prTotaRegistro) {
  SecaoPID secao(util(), "TZYNMetodos.GetCodigoFatConv");
  // bloco is applied here, so the product-code maker always receives a block of at least 1.
  return globais().chaves().lock()->FCadFatConv.GetCodigo(util().FPIDSQLQuery(), prCodEmp, prCodProd,
                                                          bloco(prTotaRegistro));
}

int32_t TZYNMetodos::GetChaveProdutoCadastro(int32_t prQuantidadeAReservar) {
  // The product-code lock comes before the section; taken for the order of
  // the allocations, not for the cache it guards.
  std::lock_guard lock(globais().produtos().FCadastrosProdutosPID.mutex());
  // Only this wrapper is registered below, so remote calls take the product lock, then the
  // section, then the key state, always in that order.
  return GetNewChaveProduto(prQuantidadeAReservar);
}

int32_t TZYNMetodos::GetNewChaveProduto(int32_t prQuantidadeAReservar) {
  SecaoPID secao(util(), "TZYNMetodos.GetNewChaveProduto");
  auto chaves = globais().chaves().lock();
  int32_t& ultimo = chaves->FCadastrosProdutosUltimoCodigo;
  // Here -1 marks the unseeded state, not 0, so a stored 0 from an empty table counts as seeded.
  // The seed is the highest code itself.
  if (ultimo == -1)
    ultimo = lerSemente(util().FPIDSQLQuery(),
                        "select first 1 bdCODPROD as MX from TCADPRO order by bdCODPROD desc");
  // Unlike contadorSemeado, this returns the block's first code. With ultimo 100 and a count of 3,
  // it returns 101 and stores 103, so the next call starts at 104.
  const int32_t primeiro = somar(ultimo, 1);
  ultimo = somar(ultimo, bloco(prQuantidadeAReservar));
  return primeiro;
}

int32_t TZYNMetodos::GetCodigoSocio(int32_t ACODEMP, int32_t ATotalRegistro) {
  SecaoPID secao(util(), "TZYNMetodos.GetCodigoSocio");
  TSQLQueryZYN& query = util().FPIDSQLQuery();
  auto chaves = globais().chaves().lock();
  auto& lista = chaves->FCodigoSocio;
  const int32_t quantidade = bloco(ATotalRegistro);
  // The per-company maxima are loaded once. After that, only the requesting company is read on
  // each call.
  if (lista.empty()) {
    query.Close();
    query.setSQL(
        "select bdcodemp, coalesce(max(bdCODSOC),0) as BDCODSOC from EMPRESAS_TSOC group by BDCODEMP");
    abrirOuFalhar(query);
    std::vector<TCodigoSocio> lidos;
    // Null company or code values are read as 0.
    for (; !query.Eof(); query.Next())
      lidos.push_back({static_cast<int32_t>(query.FieldByName("bdcodemp").asInt64().value_or(0)),
                       static_cast<int32_t>(query.FieldByName("BDCODSOC").asInt64().value_or(0))});
    query.Close();
    // The list is replaced only after every row was read, so a failure midway leaves it empty and
    // the next call loads it again.
    lista = std::move(lidos);
  }
  // The database's maximum may have passed what this process handed out
  // (rows inserted by other means), and what this process handed out may not
  // be committed yet: the next code continues from the larger of the two.
  query.Close();
  query.setSQL("select coalesce(max(bdCODSOC),0) as BDCODSOC from EMPRESAS_TSOC where BDCODEMP = :CODEMP");
  // The company code is bound as a parameter, not spliced into the text.
  query.ParamByName("CODEMP").setInt64(ACODEMP);
  abrirOuFalhar(query);
  const int32_t banco = static_cast<int32_t>(query.FieldByName("BDCODSOC").asInt64().value_or(0));
  query.Close();

  const auto it =
      std::find_if(lista.begin(), lista.end(), [&](const auto& r) { return r.Empresa == ACODEMP; });
  if (it != lista.end()) {
    // Example: 10 in memory, 12 in the database and a count of 2 give 14, stored and returned.
    it->Codigo = somar(std::max(it->Codigo, banco), quantidade);
    return it->Codigo;
  }
  // A company without partners starts at the count plus 1.
  const int32_t codigo = std::max(somar(quantidade, 1), somar(banco, quantidade));
  lista.push_back({ACODEMP, codigo});
  return codigo;
}

// ---------------------------------------------------------------------------
// TContabilidadeMetodos

namespace {
// Only BDCODEMP and BDCHAVE are parameters. The other columns come from first-row sub-selects and
// constants. It is handed to the generator together with VKRD_LX_EMPRESAS_TLAN by
// GetChaveLancamentoContabil.
constexpr std::string_view kInsertTesteLancamento =
    "insert into VKRD_EMPRESAS_TLAN(BDCODEMP, BDCHAVE, BDDEBITO, bddata, BDCODPLAPADRAO, BDCODUSU, bdVALOR, "
    "bdTIPOLAN) "
    "values (:BDCODEMP, :BDCHAVE, (select first 1 bdCODTPLA from PLANOS_TPLA), current_date, (select first 1 "
    "bdCODPLAPADRAO from PLANOS_TPLA), (select first 1 bdCODUSU from TUSUARIO), 0.01, 2)";
}

int32_t TContabilidadeMetodos::GetChaveAcoesTroca(int32_t prPlanoTroca, int32_t prTotalRegistro) {
  // Keys are counted per exchange plan, the single key field.
  return globais().geraChaves().GeraChaveServidor("VKRD_PLANOTROCA_TINTACOES", {"BDCODPLATROCAINT"},
                                                  {d(prPlanoTroca)}, "BDCHAVE", prTotalRegistro);
}

int32_t TContabilidadeMetodos::GetChaveBloqAuto(int32_t prTotal_Lancamentos) {
  // The whole table shares one BDCHAVE sequence, and prTotal_Lancamentos is the block size.
  return globais().geraChaves().GeraChaveServidor("VKRD_CONFIG_BLOQUEIO_AUTO", {}, {}, "BDCHAVE",
                                                  prTotal_Lancamentos);
}

int32_t TContabilidadeMetodos::GetChaveBloqueioContas(int32_t prCodEmpresa, int32_t prCodPlano,
                                                      int32_t prQtdChave) {
  // Two key fields, company and standard chart, so each pair counts its own BDCODBLQ.
  return globais().geraChaves().GeraChaveServidor("TBLOQCTA", {"BDCODEMP", "BDCODPLAPADRAO"},
                                                  {d(prCodEmpresa), d(prCodPlano)}, "BDCODBLQ", prQtdChave);
}

int32_t TContabilidadeMetodos::GetChaveDemonstrativoAutomatico(int32_t prTotal_Chaves) {
  // The whole table shares one BDCHAVE sequence.
  return globais().geraChaves().GeraChaveServidor("VKRD_CONFIG_TFORAUTO", {}, {}, "BDCHAVE", prTotal_Chaves);
}

int32_t TContabilidadeMetodos::GetChaveExportaMorvex(int32_t prTotal_Chaves) {
  // The whole table shares one BDCHAVE sequence.
  return globais().geraChaves().GeraChaveServidor("VKRD_CONFIG_MORVEX", {}, {}, "BDCHAVE", prTotal_Chaves);
}

int32_t TContabilidadeMetodos::GetChaveGrupoEconomicoContabil(int32_t prEmpresa, int32_t prTotal_Registros) {
  // BDCODGRPECO is counted per company.
  return globais().geraChaves().GeraChaveServidor("VKRD_BASE_TGRPECO", {"BDCODEMP"}, {d(prEmpresa)},
                                                  "BDCODGRPECO", prTotal_Registros);
}

int32_t TContabilidadeMetodos::GetChaveLancamentoContabil(int32_t prEmpresa, int32_t prTotal_Lancamentos,
                                                          const std::string& /*prCallStack*/) {
  // prCallStack is not used. This is the only service in the file that passes a second table and a
  // test statement to the generator.
  return globais().geraChaves().GeraChaveServidor("VKRD_EMPRESAS_TLAN", {"BDCODEMP"}, {d(prEmpresa)},
                                                  "BDCHAVE", prTotal_Lancamentos, "VKRD_LX_EMPRESAS_TLAN",
                                                  kInsertTesteLancamento);
}

int32_t TContabilidadeMetodos::GetChavePreparacao(int32_t prCodEmp, int32_t /*prChave_Codigo*/,
                                                  int32_t prQtdChave) {
  // prChave_Codigo is ignored. Keys are counted per company with the block size prQtdChave.
  return globais().geraChaves().GeraChaveServidor("VKRD_EMPRESAS_TPRE_EXT_BANCARIO", {"BDCODEMP"},
                                                  {d(prCodEmp)}, "BDCHAVE", prQtdChave);
}

int32_t TContabilidadeMetodos::GetChaveVincTransacao(int32_t prTotalRegistro) {
  // The whole table shares one BDCHAVEVINC sequence.
  return globais().geraChaves().GeraChaveServidor("VKRD_EMPRESAS_TVINCTRANSACAO", {}, {}, "BDCHAVEVINC",
                                                  prTotalRegistro);
}

int32_t TContabilidadeMetodos::GetChave_VKRD_EMP_TAPURACAOCMV(int32_t prEmpresa) {
  // One BDCODAPU per call, counted per company.
  return globais().geraChaves().GeraChaveServidor("VKRD_EMP_TAPURACAOCMV", {"BDCODEMP"}, {d(prEmpresa)},
                                                  "BDCODAPU", 1);
}

int32_t TContabilidadeMetodos::GetChave_VKRD_EMP_TLAN_AUTO(int32_t prCodEmp, int32_t /*prChave*/,
                                                           int32_t prQtdChave) {
  // prChave is ignored. Keys are counted per company.
  return globais().geraChaves().GeraChaveServidor("VKRD_EMP_TLAN_AUTO", {"BDCODEMP"}, {d(prCodEmp)},
                                                  "BDCHAVE", prQtdChave);
}

int32_t TContabilidadeMetodos::GetChave_VKRD_EMP_TLAN_SPED_K310(int32_t prEmpresa, int32_t prGrupoEco,
                                                                int32_t prChaveK300,
                                                                int32_t /*prChaveK310*/) {
  // prChaveK310 is ignored. BDCODK310 is counted per company, group and K300 key, one per call.
  return globais().geraChaves().GeraChaveServidor(
      "VKRD_EMP_TLAN_SPED_K310", {"BDCODEMPGRPECO", "BDCODGRPECO", "BDCODK300"},
      {d(prEmpresa), d(prGrupoEco), d(prChaveK300)}, "BDCODK310", 1);
}

int32_t TContabilidadeMetodos::GetChave_VKRD_EMP_TRECONTABILIZACAO(int32_t prEmpresa, int32_t prQtdChave) {
  // The key column here is BDORDEM, counted per company.
  return globais().geraChaves().GeraChaveServidor("VKRD_EMP_TRECONTABILIZACAO", {"BDCODEMP"}, {d(prEmpresa)},
                                                  "BDORDEM", prQtdChave);
}

int32_t TContabilidadeMetodos::GetChave_VKRD_EMP_TVARCAMBIAL(int32_t prEmpresa) {
  // One BDCHAVE per call, counted per company.
  return globais().geraChaves().GeraChaveServidor("VKRD_EMP_TVARCAMBIAL", {"BDCODEMP"}, {d(prEmpresa)},
                                                  "BDCHAVE", 1);
}

int32_t TContabilidadeMetodos::GetTransacaoContabil(int32_t prEmpresa, int32_t prTotal_Transacoes) {
  SecaoPID secao(util(), "TContabilidadeMetodos.GetTransacaoContabil");
  // bloco is applied here, so the maker always receives at least one transaction.
  return globais().chaves().lock()->FTransacaoContabil.GetTransacaoContabil(util().FPIDSQLQuery(), prEmpresa,
                                                                            bloco(prTotal_Transacoes));
}

void TContabilidadeMetodos::DeleteTransacao(int32_t prEmpresa) {
  SecaoPID secao(util(), "TContabilidadeMetodos.DeleteTransacao");
  // Runs under the same section and lock as the allocations, so a deletion cannot interleave with
  // a request for the same company.
  globais().chaves().lock()->FTransacaoContabil.DeleteTransacao(prEmpresa);
}

int32_t TContabilidadeMetodos::GetChaveAgrupaLancamento() {
  SecaoPID secao(util(), "TContabilidadeMetodos.GetChaveAgrupaLancamento");
  auto chaves = globais().chaves().lock();
  int32_t& contador = chaves->FAgrupaLancamento;
  // This counter is never read from the database and wraps to 1 instead of raising: INT32_MAX is
  // followed by 1.
  contador = contador == INT32_MAX ? 1 : contador + 1;
  return contador;
}

int32_t TContabilidadeMetodos::GetSessaoRestauraLancamento() {
  SecaoPID secao(util(), "TContabilidadeMetodos.GetSessaoRestauraLancamento");
  auto chaves = globais().chaves().lock();
  int32_t& contador = chaves->FSessaoRecupera;
  // Same wrap rule as GetChaveAgrupaLancamento, on a counter of its own.
  contador = contador == INT32_MAX ? 1 : contador + 1;
  return contador;
}

// ---------------------------------------------------------------------------
// Registration

void registrarServicosChaves(rpc::ClassDefinition<TZYNMetodos>& zyn,
                             rpc::ClassDefinition<TContabilidadeMetodos>& contabilidade) {
  using Z = TZYNMetodos;
  // Each entry gives the remote name, the member and the parameter names in declaration order.
  // Ignored parameters are still listed so that callers keep their argument list.
  zyn.method("GetChave_EXPORTACAO_ITEMSTELA_CONFIG", &Z::GetChave_EXPORTACAO_ITEMSTELA_CONFIG,
             {"prCodEmp", "prTela"})
      .method("GetChave_PARCELAIMPOSTOPGTO", &Z::GetChave_PARCELAIMPOSTOPGTO,
              {"prCodEmp", "prChave", "prCodPar", "prCodParPgto", "prQtdChave"})
      .method("GetChave_VEF_BASE_TCONFGIAST", &Z::GetChave_VEF_BASE_TCONFGIAST,
              {"prChave_Codigo", "prQtdChave"})
      .method("GetChave_VEF_BASE_TPLANOSIMPORTACAO", &Z::GetChave_VEF_BASE_TPLANOSIMPORTACAO,
              {"prChave_Codigo", "prQtdChave"})
      .method("GetChave_VEF_BASE_TCONFDECLANRJ", &Z::GetChave_VEF_BASE_TCONFDECLANRJ,
              {"prChave_Codigo", "prQtdChave"})
      .method("GetChave_VEF_BASE_TPLACONFADRCST", &Z::GetChave_VEF_BASE_TPLACONFADRCST,
              {"prChave_Codigo", "prQtdChave"})
      .method("GetChave_VEF_BASE_TPLAIMPE115", &Z::GetChave_VEF_BASE_TPLAIMPE115,
              {"prCodPlaE115", "prQtdChave"})
      .method("GetChave_VEF_BASE_TPLANOCAT42SP", &Z::GetChave_VEF_BASE_TPLANOCAT42SP,
              {"prChave_Codigo", "prQtdChave"})
      .method("GetChave_VEF_BASE_TPLANOCCAUTOMATICO", &Z::GetChave_VEF_BASE_TPLANOCCAUTOMATICO,
              {"prChave_Codigo", "prQtdChave"})
      .method("GetChave_VEF_BASE_TPLANOCONFSN", &Z::GetChave_VEF_BASE_TPLANOCONFSN,
              {"prChave_Codigo", "prQtdChave"})
      .method("GetCodigoSelecaoContas", &Z::GetCodigoSelecaoContas, {"prTotalContas"})
      .method("getChaveBlocoNotas", &Z::getChaveBlocoNotas, {})
      .method("GetChaveNoServidor", &Z::GetChaveNoServidor,
              {"prTabela", "prCamposPKTirandoChave", "prValoresCamposPKTirandoChave", "prCampoChave",
               "prQuantidadeChaves"})
      .method("GetChaveContratoImobiliario", &Z::GetChaveContratoImobiliario,
              {"prChave", "prCodEmp", "prQtdChave"})
      .method("GetChaveProcesso", &Z::GetChaveProcesso, {"prCodProcesso", "prCodEmp"})
      .method("GetChaveVincProcessoConci", &Z::GetChaveVincProcessoConci,
              {"prCodEmp", "prCodProc", "prChaveVinc", "prQtdChaves"})
      .method("GetCodigoTerceiroEmp", &Z::GetCodigoTerceiroEmp, {"prEmpresa", "prCodigo"})
      .method("GetCodigoEmpresasSCP", &Z::GetCodigoEmpresasSCP, {"prEmpresa", "prCodigo"})
      .method("GetCodigo_CadCertificado", &Z::GetCodigo_CadCertificado, {"prCodigo", "prQtdChave"})
      .method("GetCodigo_UnidadeMedida", &Z::GetCodigo_UnidadeMedida, {"prCodigo", "prQtdChave"})
      .method("GetCodigoPlanoTroca", &Z::GetCodigoPlanoTroca, {"prTotalRegistro"})
      .method("GetCodigoPlanoTrocaCFOP", &Z::GetCodigoPlanoTrocaCFOP, {"prTotalRegistro"})
      .method("GetCodigoPlanoTrocaContabil", &Z::GetCodigoPlanoTrocaContabil, {"prTotalRegistro"})
      .method("GetCodigoPlanoTrocaContabilizacao", &Z::GetCodigoPlanoTrocaContabilizacao, {"prTotalRegistro"})
      .method("GetCodigoTerceiro", &Z::GetCodigoTerceiro, {"prTotalRegistro"})
      .method("GetChave_ReqLivros", &Z::GetChave_ReqLivros, {"prEmpresa"})
      .method("GetOrdem_ReqLivrosItens", &Z::GetOrdem_ReqLivrosItens, {"prEmpresa", "prChave"})
      .method("GetCodigoComplementoHistVinculo", &Z::GetCodigoComplementoHistVinculo, {"prCodigo"})
      .method("getChaveGeradorRelatorio", &Z::getChaveGeradorRelatorio, {})
      .method("GetChave_Darf", &Z::GetChave_Darf, {"prEmpresa"})
      .method("GetChavePgto_Darf", &Z::GetChavePgto_Darf, {"prEmpresa", "prTotalRegistros"})
      .method("GetCodigoPagamento_DARF", &Z::GetCodigoPagamento_DARF,
              {"prEmpresa", "prImposto", "prPeriodo", "prOrdem", "prReferencia", "prQuota"})
      .method("GetOrdem_DARF", &Z::GetOrdem_DARF,
              {"prEmpresa", "prImposto", "prPeriodo", "prReferencia", "prQuota"})
      .method("GetCodigoBem", &Z::GetCodigoBem, {"prEmpresa", "prTotalRegistro"})
      .method("GetConta", &Z::GetConta, {"prPlano"})
      .method("GetCodigoFatConv", &Z::GetCodigoFatConv, {"prCodEmp", "prCodProd", "prTotaRegistro"})
      .method("GetChaveProdutoCadastro", &Z::GetChaveProdutoCadastro, {"prQuantidadeAReservar"})
      .method("GetCodigoSocio", &Z::GetCodigoSocio, {"ACODEMP", "ATotalRegistro"});

  using C = TContabilidadeMetodos;
  // The accounting services are registered the same way. DeleteTransacao is the only one here that
  // returns no key.
  contabilidade.method("GetChaveAcoesTroca", &C::GetChaveAcoesTroca, {"prPlanoTroca", "prTotalRegistro"})
      .method("GetChaveBloqAuto", &C::GetChaveBloqAuto, {"prTotal_Lancamentos"})
      .method("GetChaveBloqueioContas", &C::GetChaveBloqueioContas,
              {"prCodEmpresa", "prCodPlano", "prQtdChave"})
      .method("GetChaveDemonstrativoAutomatico", &C::GetChaveDemonstrativoAutomatico, {"prTotal_Chaves"})
      .method("GetChaveExportaMorvex", &C::GetChaveExportaMorvex, {"prTotal_Chaves"})
      .method("GetChaveGrupoEconomicoContabil", &C::GetChaveGrupoEconomicoContabil,
              {"prEmpresa", "prTotal_Registros"})
      .method("GetChaveLancamentoContabil", &C::GetChaveLancamentoContabil,
              {"prEmpresa", "prTotal_Lancamentos", "prCallStack"})
      .method("GetChavePreparacao", &C::GetChavePreparacao, {"prCodEmp", "prChave_Codigo", "prQtdChave"})
      .method("GetChaveVincTransacao", &C::GetChaveVincTransacao, {"prTotalRegistro"})
      .method("GetChave_VKRD_EMP_TAPURACAOCMV", &C::GetChave_VKRD_EMP_TAPURACAOCMV, {"prEmpresa"})
      .method("GetChave_VKRD_EMP_TLAN_AUTO", &C::GetChave_VKRD_EMP_TLAN_AUTO,
              {"prCodEmp", "prChave", "prQtdChave"})
      .method("GetChave_VKRD_EMP_TLAN_SPED_K310", &C::GetChave_VKRD_EMP_TLAN_SPED_K310,
              {"prEmpresa", "prGrupoEco", "prChaveK300", "prChaveK310"})
      .method("GetChave_VKRD_EMP_TRECONTABILIZACAO", &C::GetChave_VKRD_EMP_TRECONTABILIZACAO,
              {"prEmpresa", "prQtdChave"})
      .method("GetChave_VKRD_EMP_TVARCAMBIAL", &C::GetChave_VKRD_EMP_TVARCAMBIAL, {"prEmpresa"})
      .method("GetTransacaoContabil", &C::GetTransacaoContabil, {"prEmpresa", "prTotal_Transacoes"})
      .method("DeleteTransacao", &C::DeleteTransacao, {"prEmpresa"})
      .method("GetChaveAgrupaLancamento", &C::GetChaveAgrupaLancamento, {})
      .method("GetSessaoRestauraLancamento", &C::GetSessaoRestauraLancamento, {});
}

}  // namespace zyn::remote_methods
