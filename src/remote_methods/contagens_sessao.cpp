// Who is connected (the live-session rows of the TCP sessions, read through
// the server host's hook in one hold of their lock), the product user of a
// session, and the process-wide counters of terminal ids and large-file
// import sessions, seeded from the database on first use under FMutexSessao
// (taken before the command-text lock).

#include <mutex>
#include <set>
#include <string>

#include "common/text/text.h"
#include "common/text/win1252.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/trabalho_command_text.h"

namespace zyn::remote_methods {

namespace {

constexpr std::string_view kProgramasProduto[] = {"NIVRA.EXE", "VEZUVERIV.EXE"};
constexpr std::string_view kProgramasServidor[] = {"GERENCIADORZYN", "GERENCIADORZYNSERVICO", "UPDATEZYN",
                                                   "SERVIDORZYNINTERFACE", "ZORIRIZEVUDEREZAZER"};

std::vector<SessaoAtivaResumo> sessoesAtivas(TServidorMetodosGlobais& globais) {
  const auto ganchos = globais.scripts().ganchos();
  return ganchos.sessoesAtivas ? ganchos.sessoesAtivas() : std::vector<SessaoAtivaResumo>{};
}

// The part before the first ";", without surrounding blanks, names a process.
bool temProcesso(const SessaoAtivaResumo& s) {
  return !trim(std::string_view(s.procNamePID).substr(0, s.procNamePID.find(';'))).empty();
}

template <class Nomes>
bool contemAlgum(const std::string& maiusculo, const Nomes& nomes) {
  for (std::string_view nome : nomes)
    if (maiusculo.find(nome) != std::string::npos) return true;
  return false;
}

// One counter of FMutexSessao, seeded by a select on the shared command
// connection; a failed seed raises and leaves the counter at 0.
int32_t proximoContador(TZYNMetodos& metodos, int32_t& contador, const std::string& nomeLog,
                        const std::string& sql, const std::string& campo, bool zeroVale1) {
  if (contador != 0) return ++contador;
  TrabalhoCommandText job(metodos.globais().commandText(), nomeLog);
  auto query = job.consulta(sql);
  if (!query) throw Exception("Consulta não executada: " + sql);
  const int64_t valor = query->FieldByName(campo).asInt64().value_or(0);
  contador = static_cast<int32_t>(valor);
  if (contador == 0 && zeroVale1) contador = 1;
  return contador;
}

TravasServico::TravaSessao& mutexSessao(TServidorMetodosGlobais& globais) {
  TravasServico::TravaSessao* mutex = globais.travas().FMutexSessao();
  if (mutex == nullptr) throw Exception("Os bloqueios de importação ainda não foram criados.");
  return *mutex;
}

}  // namespace

int32_t TZYNMetodos::GetTotalNivrasConectados() {
  return static_cast<int32_t>(sessoesAtivas(globais()).size());
}

int32_t TZYNMetodos::GetTotalNivraEXEConectados() {
  int32_t total = 0;
  for (const auto& s : sessoesAtivas(globais()))
    if (temProcesso(s) && contemAlgum(upperLatin(s.procNamePID), kProgramasProduto)) ++total;
  return total;
}

int32_t TZYNMetodos::GetTotalNivrasConectadosEFecha() {
  int32_t total = 1;
  for (const auto& s : sessoesAtivas(globais()))
    if (temProcesso(s) && !contemAlgum(upperLatin(s.procNamePID), kProgramasServidor)) ++total;
  return total;
}

int32_t TZYNMetodos::GetTotalUsersConectados() {
  std::set<std::string> usuarios;
  for (const auto& s : sessoesAtivas(globais()))
    if (!s.user_nivra.empty()) usuarios.insert(upperLatin(s.user_nivra));
  return static_cast<int32_t>(usuarios.size());
}

int32_t TZYNMetodos::getQuantidadeConexoesAtivasBancoServidor() {
  const auto ganchos = globais().scripts().ganchos();
  return ganchos.quantidadeConexoesBanco ? ganchos.quantidadeConexoesBanco() : 0;
}

void TZYNMetodos::setUsuarioLoginNivra(const std::string& prUsuario, bool prUsuarioZYN) {
  const auto ganchos = globais().scripts().ganchos();
  if (ganchos.registraUsuarioNivra) ganchos.registraUsuarioNivra(prUsuario, prUsuarioZYN);
}

int32_t TZYNMetodos::GetID_Terminal() {
  EscopoLogMutex log(globais().commandText(), "GetID_Terminal - FMutexSessao");
  auto numeros = mutexSessao(globais()).lock();
  return proximoContador(*this, numeros->FID_Terminal, "GetID_Terminal",
                         "SELECT MAX(COALESCE(BDID_TERMINAL, 0))+1 BD_ID FROM TMP_TSESSAO_IMP", "BD_ID",
                         true);
}

int32_t TZYNMetodos::GetSessaoLancHugeFile() {
  auto numeros = mutexSessao(globais()).lock();
  return proximoContador(*this, numeros->FSessaoSaida, "GetSessaoLancHugeFile",
                         "SELECT COALESCE(MAX(BDSESSAO), 0)+1 BDSESSAO FROM TMP_VEF_EMP_TMOVSAI_TEMP",
                         "BDSESSAO", false);
}

}  // namespace zyn::remote_methods
