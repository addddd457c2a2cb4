// The validator reads and writes its files as a Windows program does: the
// requests in Windows-1252, the results with a byte-order mark, in UTF-8 or
// in Windows-1252.

#include "tax_books/validacao_sped.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/text/br_format.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"
#include "platform/windows_functions.h"

namespace zyn::tax_books {

namespace fs = std::filesystem;

namespace {

std::string textoRotina(TTipoSped rotina) {
  switch (rotina) {
    case TTipoSped::tsECD: return "ecd";
    case TTipoSped::tsECF: return "ecf";
    case TTipoSped::tsFiscal: return "fiscal";
    case TTipoSped::tsContribuicoes: return "fiscal_contribuicoes";
  }
  return "";
}

bool utf8Valido(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t seguintes = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
    if (seguintes == 4 || i + seguintes >= s.size() + (seguintes == 0 ? 1 : 0)) return false;
    for (size_t k = 1; k <= seguintes; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += seguintes + 1;
  }
  return true;
}

std::string textoResultado(const std::string& bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
    return decodeTextFile(bytes);
  return utf8Valido(bytes) ? bytes : fromWin1252(bytes);
}

// "2024-03-05T12:00:00-03:00" (or "Z", or no offset: UTC) as a UTC instant.
std::optional<std::chrono::sys_time<std::chrono::seconds>> instanteUtc(std::string_view texto) {
  if (texto.size() < 19) return std::nullopt;
  const auto local = br::parseIso(texto.substr(0, 19));
  if (!local) return std::nullopt;
  std::chrono::seconds deslocamento{0};
  std::string_view resto = texto.substr(19);
  if (!resto.empty() && resto.front() == '.') {
    const size_t fim = resto.find_first_not_of("0123456789", 1);
    resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim);
  }
  if (resto.size() >= 6 && (resto[0] == '+' || resto[0] == '-') && resto[3] == ':') {
    const int h = std::stoi(std::string(resto.substr(1, 2)));
    const int m = std::stoi(std::string(resto.substr(4, 2)));
    deslocamento = std::chrono::hours(h) + std::chrono::minutes(m);
    if (resto[0] == '-') deslocamento = -deslocamento;
  }
  const auto segundos = std::chrono::floor<std::chrono::seconds>(local->time_since_epoch());
  return std::chrono::sys_time<std::chrono::seconds>(segundos - deslocamento);
}

int64_t inteiroJson(const JsonValue* v) {
  if (!v || !v->isNumber()) return 0;
  try {
    return std::stoll(v->text());
  } catch (...) {
    return 0;
  }
}
std::string textoJson(const JsonValue* v) { return v && v->isString() ? v->text() : std::string(); }

}  // namespace

TUtilValidacaoSped::TUtilValidacaoSped(fs::path pastaModulos) : pastaModulos_(std::move(pastaModulos)) {}

fs::path TUtilValidacaoSped::GetPastaPrincipal() const {
  const fs::path pasta = pastaModulos_ / "validacao_sped";
  fs::create_directories(pasta);
  return pasta;
}

fs::path TUtilValidacaoSped::GetPastaUsuario(std::string prPCName, std::string prWinUser) const {
  if (prPCName.empty()) prPCName = platform::TWindowsFunctions_ZYN::getPCname();
  if (prWinUser.empty()) prWinUser = platform::TWindowsFunctions_ZYN::getWinUser();
  const fs::path pasta = GetPastaPrincipal() / (prPCName + "_" + prWinUser);
  fs::create_directories(pasta);
  return pasta;
}

void TUtilValidacaoSped::SalvarArquivoValidacaoSped(const TDadosValidacao& prDados, std::string prPCName,
                                                    std::string prWinUser) const {
  JsonValue pedido = JsonValue::object();
  pedido.add("id", JsonValue::number(int64_t{prDados.Id}));
  pedido.add("arquivo_importacao", JsonValue::string(prDados.ArquivoImportacao));
  std::string programa = prDados.CaminhoPrograma;
  const size_t barra = programa.find_last_of("\\/");
  programa = barra == std::string::npos ? std::string() : programa.substr(0, barra + 1);
  pedido.add("caminho_programa", JsonValue::string(programa));
  pedido.add("pasta_arquivos", JsonValue::string(prDados.PastaPDF));
  pedido.add("rotina", JsonValue::string(textoRotina(prDados.Rotina)));
  pedido.add("esconder", JsonValue::boolean(!fs::exists(GetPastaPrincipal() / "naoesconder.zyn")));
  pedido.add("caminho_arquivos_anteriores", JsonValue::string(prDados.CaminhoArquivosAnteriores));
  pedido.add("cnpj", JsonValue::string(fEliminaCaracteresEspeciais(prDados.CNPJ)));
  pedido.add("data_inicial", JsonValue::string(br::formatDate(prDados.DataIncial)));
  pedido.add("data_final", JsonValue::string(br::formatDate(prDados.DataFinal)));

  const fs::path pasta = GetPastaUsuario(std::move(prPCName), std::move(prWinUser));
  const fs::path destino = pasta / (std::to_string(prDados.Id) + ".json");
  const fs::path temporario = pasta / (std::to_string(prDados.Id) + ".json.tmp");
  {
    std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
    out << toWin1252(pedido.toJson());
    if (!out.flush()) throw Exception("Não foi possível gravar " + temporario.string());
  }
  fs::rename(temporario, destino);
}

void TUtilValidacaoSped::AvisaSpedQuePodeFechar(std::string prPCName, std::string prWinUser) const {
  std::ofstream(GetPastaUsuario(std::move(prPCName), std::move(prWinUser)) / "devefechar.txt").put('\n');
}

TRetornoValidacaoSped TUtilValidacaoSped::LerRetornoValidacaoSped() const {
  TRetornoValidacaoSped retorno;
  const fs::path principal = GetPastaPrincipal();
  std::vector<fs::path> arquivos;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(principal, ec))
    if (e.is_regular_file(ec) && lowerAscii(e.path().extension().string()) == ".json") arquivos.push_back(e.path());
  if (arquivos.empty()) return retorno;
  std::sort(arquivos.begin(), arquivos.end());
  retorno.NomeArquivo = arquivos.front().string();
  std::ifstream in(arquivos.front(), std::ios::binary);
  if (!in) return retorno;
  std::stringstream conteudo;
  conteudo << in.rdbuf();
  const std::string texto(trim(textoResultado(conteudo.str())));
  const auto json = JsonValue::parse(texto);
  if (!json || !json->isObject()) return retorno;
  retorno.Computador = textoJson(json->find("computer"));
  retorno.Usuario = textoJson(json->find("user"));
  const int64_t idStatus = inteiroJson(json->find("id_status"));
  const std::string reboot = textoJson(json->find("date_reboot"));
  const JsonValue* id = json->find("id");
  if (idStatus >= 1) {
    retorno.TipoRetorno = TTipoRetorno::trStatus;
    retorno.Id = static_cast<int32_t>(idStatus);
    retorno.Status = textoJson(json->find("status"));
  } else if (!reboot.empty()) {
    if (const auto instante = instanteUtc(reboot)) {
      retorno.TipoRetorno = TTipoRetorno::trDataReboot;
      retorno.DataReboot = *instante;
    }
  } else if (id && inteiroJson(id) >= 0) {
    retorno.TipoRetorno = TTipoRetorno::trRegistro;
    retorno.Id = static_cast<int32_t>(inteiroJson(id));
    const JsonValue* ok = json->find("ok");
    retorno.Ok = ok && ok->isBoolean() && ok->asBool();
    const std::string arquivo = textoJson(json->find("arquivo"));
    if (!arquivo.empty()) retorno.CaminhoPDF = (principal / arquivo).string();
    retorno.Erro = textoJson(json->find("erro"));
    retorno.ErroCompleto = textoJson(json->find("erro_completo"));
  }
  return retorno;
}

}  // namespace zyn::tax_books
