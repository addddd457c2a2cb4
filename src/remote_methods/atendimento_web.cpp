// The support-ticket relay: a request file in the server's temp folder that
// a worker program answers in place (docs/protocol.md, "Support-ticket relay
// files").

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "common/config/layout.h"
#include "common/core/scope_exit.h"
#include "common/core/unique_fd.h"
#include "common/files/bounded_read.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kIntervalo{100};
constexpr int kTentativasCriar = 20;
constexpr int kTentativasApagar = 50;

// Creates the request file exclusively, under a new name after a
// collision or a failed write. A worker watching the folder takes a file the
// moment its name appears, so the request is written under another name and
// linked into place whole: taken half-written, the worker's answer would be
// overwritten by the rest of the request and the call would wait it out.
fs::path criaRequisicao(const fs::path& pasta, const std::string& metodo, const std::string& conteudo) {
  std::random_device semente;
  std::mt19937 gerador(semente());
  std::uniform_int_distribution<int32_t> aleatorio(0, 2147483646);
  std::error_code ec;
  fs::create_directories(pasta, ec);
  int erro = 0;
  for (int tentativa = 0; tentativa < kTentativasCriar; ++tentativa) {
    const std::string nome =
        metodo + "_" + std::to_string(::gettid()) + "_" + std::to_string(aleatorio(gerador));
    const fs::path rascunho = pasta / (nome + ".tmp");
    const fs::path arquivo = pasta / (nome + ".rmt");
    UniqueFd fd(openRetrying(rascunho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660));
    if (!fd.valid()) {
      erro = errno;
      continue;
    }
    erro = writeAll(fd.get(), conteudo);
    fd.reset();
    // link, unlike rename, fails on a name already taken.
    if (erro == 0 && ::link(rascunho.c_str(), arquivo.c_str()) != 0) erro = errno;
    fs::remove(rascunho, ec);
    if (erro == 0) return arquivo;
  }
  throw EInOutError("Não foi possível criar o arquivo de atendimento em " + pasta.string() + ": " +
                    std::strerror(erro));
}

// The peer may still hold the file open for a moment: a few tries.
void removeRequisicao(const fs::path& arquivo, Sleeper& sleeper) {
  std::error_code ec;
  for (int i = 0; i < kTentativasApagar; ++i) {
    fs::remove(arquivo, ec);
    if (!fs::exists(arquivo, ec)) return;
    sleeper.sleepFor(kIntervalo);
  }
}

zyn::JsonValue numero(int64_t valor) { return zyn::JsonValue::number(valor); }

// The platform's date-time number: days since 30 December 1899, the time
// of day as the fraction.
zyn::JsonValue dataHora(LocalDateTime valor) {
  char buffer[32];
  const auto [fim, erro] = std::to_chars(buffer, buffer + sizeof buffer, toOleDate(valor));
  return zyn::JsonValue::number(std::string(buffer, fim));
}

zyn::JsonValue texto(const std::string& valor) { return zyn::JsonValue::string(valor); }

// A whole number, or 0 when the text is none.
int64_t inteiroOuZero(std::string_view valor) {
  const std::string_view t = trim(valor);
  int64_t n = 0;
  const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || erro != std::errc() || fim != t.data() + t.size() || n < INT32_MIN || n > INT32_MAX)
    return 0;
  return n;
}

rpc::JsonObject comoObjeto(const std::string& resposta) {
  auto valor = zyn::JsonValue::parse(resposta);
  if (!valor || !valor->isObject()) return rpc::JsonObject{zyn::JsonValue()};
  return rpc::JsonObject{std::move(*valor)};
}

zyn::JsonValue requisicao(int numeroMetodo, std::optional<zyn::JsonValue> parametros) {
  zyn::JsonValue r = zyn::JsonValue::object();
  r.add("metodo", texto("TAtendimentoWebMetodos_" + std::to_string(numeroMetodo)));
  if (parametros) r.add("parametros", std::move(*parametros));
  return r;
}

}  // namespace

std::string TAtendimentoWebMetodos::adicionaMetodo(const std::string& prMetodo,
                                                   const std::string& prJSONAGravar) {
  const RecursosExternos& recursos = globais().recursosExternos();
  const Clock& clock = recursos.clock();
  Sleeper& sleeper = recursos.sleeper();
  const auto espera = std::chrono::seconds(recursos.ler(settings::kAtendimentoEsperaSegundos));

  std::string conteudo(4, '\0');
  conteudo += toWin1252(prJSONAGravar);
  const fs::path arquivo =
      criaRequisicao(InstallationLayout(globais().deps().baseDir).tempDir(), prMetodo, conteudo);
  // The request file goes when the call ends, answered or not.
  const auto removeAoSair = makeScopeExit([&arquivo, &sleeper] { removeRequisicao(arquivo, sleeper); });

  const auto limite = clock.steadyNow() + espera;
  std::optional<size_t> tamanhoAnterior;
  for (;;) {
    sleeper.sleepFor(kIntervalo);
    // The worker that answers shares the folder: its answer is bounded
    // before it is read, and one past the bound ends the call.
    const auto bytes = lerArquivoLimitado(arquivo, recursos.limiteArquivoCliente());
    if (bytes && bytes->size() >= 4) {
      const uint32_t sinal = static_cast<uint32_t>(static_cast<uint8_t>((*bytes)[0])) |
                             static_cast<uint32_t>(static_cast<uint8_t>((*bytes)[1])) << 8 |
                             static_cast<uint32_t>(static_cast<uint8_t>((*bytes)[2])) << 16 |
                             static_cast<uint32_t>(static_cast<uint8_t>((*bytes)[3])) << 24;
      if (sinal != 0) {
        // Without the share lock of Windows the flag may come before the
        // whole answer: the answer is taken once it reads as JSON or its
        // size stays the same over two reads.
        std::string resposta = fromWin1252(std::string_view(*bytes).substr(4));
        if (zyn::JsonValue::parse(resposta) || tamanhoAnterior == bytes->size()) return resposta;
        tamanhoAnterior = bytes->size();
      }
    }
    if (clock.steadyNow() >= limite)
      throw EInOutError("O atendimento não respondeu a " + prMetodo + " em " +
                        std::to_string(espera.count()) + " segundos.");
  }
}

rpc::JsonObject TAtendimentoWebMetodos::GetEmpresasAtendimentoWEB() {
  return comoObjeto(adicionaMetodo("TAtendimentoWebMetodos_1", requisicao(1, std::nullopt).toJson()));
}

rpc::JsonObject TAtendimentoWebMetodos::GetAtendimentosClienteWEB(
    const std::string& prCodEmp, int32_t prAtendimentoIdInicial, int32_t prAtendimentoIdFinal,
    const std::string& prAssunto, const std::string& prDepartamento, const std::string& prStatus,
    LocalDateTime prDataPrevisaoInicial, LocalDateTime prDataPrevisaoFinal, LocalDateTime prDataAbertoInicial,
    LocalDateTime prDataAbertoFinal, LocalDateTime prDataRetornoInicial, LocalDateTime prDataRetornoFinal,
    LocalDateTime prUltimaInteracaoInicial, LocalDateTime prUltimaInteracaoFinal, bool prAberturaTela) {
  zyn::JsonValue p = zyn::JsonValue::object();
  p.add("prCodEmp", numero(inteiroOuZero(prCodEmp)));
  p.add("prAtendimentoIdInicial", numero(prAtendimentoIdInicial));
  p.add("prAtendimentoIdFinal", numero(prAtendimentoIdFinal));
  p.add("prAssunto", texto(prAssunto));
  p.add("prDepartamento", texto(prDepartamento));
  p.add("prStatus", texto(prStatus));
  p.add("prDataPrevisaoInicial", dataHora(prDataPrevisaoInicial));
  p.add("prDataPrevisaoFinal", dataHora(prDataPrevisaoFinal));
  p.add("prDataAbertoInicial", dataHora(prDataAbertoInicial));
  p.add("prDataAbertoFinal", dataHora(prDataAbertoFinal));
  p.add("prDataRetornoInicial", dataHora(prDataRetornoInicial));
  p.add("prDataRetornoFinal", dataHora(prDataRetornoFinal));
  p.add("prUltimaInteracaoInicial", dataHora(prUltimaInteracaoInicial));
  p.add("prUltimaInteracaoFinal", dataHora(prUltimaInteracaoFinal));
  p.add("prAberturaTela", zyn::JsonValue::boolean(prAberturaTela));
  return comoObjeto(adicionaMetodo("TAtendimentoWebMetodos_2", requisicao(2, std::move(p)).toJson()));
}

void TAtendimentoWebMetodos::AdicionarAnexoTramites(int32_t prCodEmpresa, int32_t prAtendimentoId,
                                                    int32_t prCodigoTramite, rpc::JsonArray prArquivos) {
  zyn::JsonValue p = zyn::JsonValue::object();
  p.add("prCodEmpresa", numero(prCodEmpresa));
  p.add("prAtendimentoId", numero(prAtendimentoId));
  p.add("prCodigoTramite", numero(prCodigoTramite));
  p.add("prArquivos", prArquivos.value.isNull() ? zyn::JsonValue::array() : std::move(prArquivos.value));
  adicionaMetodo("TAtendimentoWebMetodos_3", requisicao(3, std::move(p)).toJson());
}

rpc::JsonObject TAtendimentoWebMetodos::RetornaTramitesAtendimento(int32_t prEmpresa,
                                                                   int32_t prIdAtendimento) {
  zyn::JsonValue p = zyn::JsonValue::object();
  p.add("prEmpresa", numero(prEmpresa));
  p.add("prIdAtendimento", numero(prIdAtendimento));
  return comoObjeto(adicionaMetodo("TAtendimentoWebMetodos_4", requisicao(4, std::move(p)).toJson()));
}

rpc::JsonObject TAtendimentoWebMetodos::AdicionarInteracaoAtendimentoWeb(
    int32_t prCodEmpresa, int32_t prAtendimentoId, LocalDateTime prDataPrevisao, int32_t prStatus,
    const std::string& prLogin, bool prClientePodeFinalizar, const std::string& prInteracao,
    const std::string& pruuid) {
  zyn::JsonValue p = zyn::JsonValue::object();
  p.add("prCodEmpresa", numero(prCodEmpresa));
  p.add("prAtendimentoId", numero(prAtendimentoId));
  p.add("prDataPrevisao", dataHora(prDataPrevisao));
  p.add("prStatus", numero(prStatus));
  p.add("prLogin", texto(prLogin));
  p.add("prClientePodeFinalizar", zyn::JsonValue::boolean(prClientePodeFinalizar));
  p.add("prInteracao", texto(prInteracao));
  p.add("pruuid", texto(pruuid));
  return comoObjeto(adicionaMetodo("TAtendimentoWebMetodos_5", requisicao(5, std::move(p)).toJson()));
}

}  // namespace zyn::remote_methods
