// The real-time eSocial log viewer: the client pages through the ".tmp"
// files of one type in "logeSocialTempoReal", one file per call.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/text/win1252.h"
#include "hr_payroll/methods/rh_metodos.h"

namespace zyn::hr_payroll {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaximoBytesLog = 1'000'000;
constexpr int kTentativasAbertura = 10;

bool extensaoTmp(const fs::path& caminho) {
  std::string ext = caminho.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".tmp";
}

// The files of the type, full paths sorted bytewise.
std::vector<std::string> arquivosDoTipo(const fs::path& pasta, std::string_view tipo) {
  std::vector<std::string> arquivos;
  std::error_code erro;
  for (const fs::directory_entry& entrada : fs::directory_iterator(pasta, erro)) {
    if (!extensaoTmp(entrada.path())) continue;
    if (entrada.path().filename().string().find(tipo) == std::string::npos) continue;
    arquivos.push_back(entrada.path().string());
  }
  std::sort(arquivos.begin(), arquivos.end());
  return arquivos;
}

// Its first bytes, at most the page's size; "" when it cannot be opened
// (the eSocial processes may hold it while rotating it).
std::string lePagina(const std::string& caminho) {
  for (int tentativa = 0; tentativa < kTentativasAbertura; ++tentativa) {
    std::ifstream arquivo(caminho, std::ios::binary);
    if (!arquivo) continue;
    std::string bytes(kMaximoBytesLog, '\0');
    arquivo.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(arquivo.gcount()));
    return fromWin1252(bytes);
  }
  return {};
}

}  // namespace

std::string TRHMetodos::GetDescricaoLogESocial(rpc::Var<std::string>& prCurrentFileName,
                                               rpc::Var<std::string>& prFileNameIndex,
                                               const std::string& prFileNameType,
                                               rpc::Out<bool>& prUltimoArquivo) {
  const fs::path pasta = globais().deps().baseDir / "logeSocialTempoReal";
  fs::create_directories(pasta);
  const std::vector<std::string> arquivos = arquivosDoTipo(pasta, prFileNameType);
  if (arquivos.empty()) return {};
  if (prFileNameIndex.value.empty())
    prFileNameIndex.value = arquivos[arquivos.size() == 1 ? 0 : arquivos.size() - 2];

  // The client's texts only choose among the listed files.
  std::string resposta;
  for (size_t i = 0; i < arquivos.size(); ++i) {
    if (prFileNameIndex.value.find(arquivos[i]) == std::string::npos) continue;
    resposta = lePagina(arquivos[i]);
    prCurrentFileName.value = prFileNameIndex.value;
    if (i + 1 < arquivos.size()) prFileNameIndex.value = arquivos[i + 1];
    break;
  }
  prUltimoArquivo.value = arquivos.back() == prCurrentFileName.value;
  return resposta;
}

}  // namespace zyn::hr_payroll
