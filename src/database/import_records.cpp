/*
 * Defines the description of each import record and the temp-file and export helpers. Each
 * description ties a class name to its column table, the base record's description and a factory
 * that makes an empty record of that class. Save takes a random path from TArquivo, writes the
 * header from CSVHeader, then walks the query from its first row. For each row, THelperForFields
 * joins the literals that THelperForField gives for its fields. Each line is converted to
 * Windows-1252 and ends in CR LF.
 */
#include "database/import_records.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/text/util_geral.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"

namespace zyn {
namespace {

// Stored in each description so that a record of the exact class can be made from the description
// alone; the caller owns the new record.
template <class Registro>
std::unique_ptr<TBaseClienteServidor> criar() {
  return std::make_unique<Registro>();
}

}  // namespace

// Every import record takes TBaseClienteServidor's description as its parent, so the base's own
// columns come after the class's kColunas.
const TDescricaoRegistro TParticipanteClientServidor::kDescricao{"TParticipanteClientServidor", kColunas,
                                                                 &TBaseClienteServidor::kDescricao,
                                                                 &criar<TParticipanteClientServidor>};
const TDescricaoRegistro TProdutoVinculoLancamentoSaida::kDescricao{
    "TProdutoVinculoLancamentoSaida", kColunas, &TBaseClienteServidor::kDescricao,
    &criar<TProdutoVinculoLancamentoSaida>};
const TDescricaoRegistro TProdutoVinculoLancamentoEntrada::kDescricao{
    "TProdutoVinculoLancamentoEntrada", kColunas, &TBaseClienteServidor::kDescricao,
    &criar<TProdutoVinculoLancamentoEntrada>};
const TDescricaoRegistro TFatorConversaoVinculoLancamentoProdutoEntrada::kDescricao{
    "TFatorConversaoVinculoLancamentoProdutoEntrada", kColunas, &TBaseClienteServidor::kDescricao,
    &criar<TFatorConversaoVinculoLancamentoProdutoEntrada>};
const TDescricaoRegistro TInconsistenciaDepedenteProduto::kDescricao{
    "TInconsistenciaDepedenteProduto", kColunas, &TBaseClienteServidor::kDescricao,
    &criar<TInconsistenciaDepedenteProduto>};
const TDescricaoRegistro TInconsistenciaParticipante::kDescricao{"TInconsistenciaParticipante", kColunas,
                                                                 &TBaseClienteServidor::kDescricao,
                                                                 &criar<TInconsistenciaParticipante>};

// TArquivo

std::string TArquivo::GetNomeAleatorio(std::string_view prExtensao) {
  unsigned char bytes[16];
  size_t filled = 0;
  // getrandom may fill fewer bytes than asked or be interrupted, so the loop asks again for the
  // rest; EINTR retries, and any other error or a zero count throws.
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception("Falha ao criar GUID!");
    filled += static_cast<size_t>(n);
  }
  // A version-4 GUID, as the system's GUID maker gives.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // Keeps the low six bits and sets the top two to 10, e.g. 0xF3 becomes 0xB3; the line above
  // turns 0xA7 into 0x47, so the third group starts with 4.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string nome;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 16 bytes as 4-2-2-2-6, which gives the
    // 8-4-4-4-12 hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) nome += '-';
    nome += kHex[bytes[i] >> 4];
    nome += kHex[bytes[i] & 0x0F];
  }
  if (!prExtensao.empty()) nome += "." + std::string(prExtensao);
  return nome;
}

std::string TArquivo::GetCaminho(std::string_view pastaBase, std::string_view prComplementoDiretorio) {
  std::string caminho = fDirBarra(pastaBase) + "temp/" + std::string(prComplementoDiretorio);
  // caminho is never empty because "temp/" is always in it; a complement "x" gives ".../temp/x/",
  // and "x/" is left as it is.
  if (caminho.back() != '/') caminho += '/';
  std::error_code ignorado;
  // The error code swallows failures, and a folder that already exists is not an error.
  std::filesystem::create_directories(caminho, ignorado);
  return caminho;
}

std::string TArquivo::GetCaminhoArquivoAleatorio(std::string_view pastaBase,
                                                 std::string_view prComplementoDir,
                                                 std::string_view prExtensao) {
  return GetCaminho(pastaBase, prComplementoDir) + GetNomeAleatorio(prExtensao);
}

// Literals of dataset fields

std::string THelperForField::ToString(const TDataSetField& prField) {
  // Checked before the type, so a null of any type gives the bare word null, unquoted.
  if (prField.IsNull()) return "null";
  switch (prField.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: return TFormatar::SQL(prField.AsString());
    case TFieldType::ftInteger: return TFormatar::SQL(prField.AsInteger());
    case TFieldType::ftBoolean: return TFormatar::SQL(prField.AsBoolean());
    case TFieldType::ftFloat: return TFormatar::SQL(prField.AsFloat());
    case TFieldType::ftCurrency: return TFormatar::SQL(prField.AsCurrency());
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: return TFormatar::SQL(prField.AsDateTime());
    default: return TFormatar::SQL(prField.AsString());
  }
}

std::string THelperForFields::ToString(const TDataSetRow& prFields) {
  std::string linha;
  for (size_t i = 0; i < prFields.Count(); ++i) {
    if (i > 0) linha += ';';
    linha += THelperForField::ToString(prFields.Fields(i));
  }
  return linha;
}

std::string THelperForDataSet::CSVHeader(const TSQLQueryZYN& prDataSet) {
  std::string cabecalho;
  for (size_t i = 0; i < prDataSet.FieldCount(); ++i) {
    if (i > 0) cabecalho += ';';
    cabecalho += prDataSet.Fields(i).FieldName();
  }
  return cabecalho;
}

std::string THelperForDataSet::Save(TSQLQueryZYN& prDataSet, std::string_view pastaBase) {
  const std::string cabecalho = CSVHeader(prDataSet);
  const std::string caminho =
      TArquivo::GetCaminhoArquivoAleatorio(pastaBase, TSQLQueryZYN::kClassName, "csv");
  std::ofstream arquivo(caminho, std::ios::binary | std::ios::trunc);
  // Builds the exception without throwing it, and reads errno at the moment of the failure it
  // reports.
  const auto falhou = [&caminho]() {
    return EInOutError("Não foi possível gravar o arquivo \"" + caminho + "\": " + std::strerror(errno));
  };
  if (!arquivo) throw falhou();
  const auto gravar = [&](const std::string& linha) {
    const std::string bytes = toWin1252(linha) + "\r\n";
    arquivo.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!arquivo) throw falhou();
  };
  gravar(cabecalho);
  // Rewinds first, so the rows are written from the start whatever the query's current position.
  prDataSet.First();
  while (!prDataSet.Eof()) {
    gravar(THelperForFields::ToString(TDataSetRow::fromQuery(prDataSet)));
    prDataSet.Next();
  }
  // Closing flushes the stream, and a failed flush only shows after close, hence the second check.
  arquivo.close();
  if (!arquivo) throw falhou();
  return caminho;
}

}  // namespace zyn
