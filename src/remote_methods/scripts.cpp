#include "remote_methods/scripts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "common/config/layout.h"
#include "common/files/bounded_read.h"
#include "common/files/file_stream.h"
#include "common/files/ini_file.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "remote_methods/escopo_transacao.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/scripts_globais.h"
#include "remote_methods/unit_globals.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kCabecalhoBloco = "EXECUTE BLOCK AS BEGIN";
constexpr std::string_view kFimBloco = "END;";
constexpr std::string_view kCrLf = "\r\n";
// How long mode 5 and the session's end wait for the worker to end once its
// queue is empty (its last script has finished by then).
constexpr auto kEsperaFimWorker = 30s;

size_t caracteres(std::string_view texto) {
  size_t pos = 0, n = 0;
  while (pos < texto.size()) {
    decodeUtf8(texto, pos);
    ++n;
  }
  return n;
}

std::string textoElemento(const JsonValue& v) { return v.isString() ? v.text() : v.toJson(); }

// The query's SQL as the failure texts show it: each line followed by CR LF.
std::string textoSql(const TSQLQueryZYN& query) {
  std::string texto;
  for (const std::string& linha : query.SQLLines()) texto.append(linha).append(kCrLf);
  return texto;
}

// Files an incident for a failed script: raised so that the exception hook
// sees it, and caught at once.
void registraEScript(const std::string& texto) {
  try {
    throw EScript(texto);
  } catch (const EScript&) {
  }
}

// The extensions of the files the modules ship beside the scripts.
constexpr std::string_view kExtensoesDosModulos[] = {".exe", ".dll", ".bpl", ".so",
                                                     ".con", ".ver", ".ini", ".unx"};

// A versioned library (libf.so.1, libf.so.1.2): ".so" and numeric parts.
bool bibliotecaComVersao(const fs::path& caminho) {
  std::string nome = caminho.filename().string();
  for (;;) {
    const size_t ponto = nome.rfind('.');
    if (ponto == std::string::npos) return false;
    const std::string_view parte = std::string_view(nome).substr(ponto + 1);
    if (equalsIgnoreCase(parte, "so")) return ponto > 0;
    if (parte.empty() ||
        !std::all_of(parte.begin(), parte.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    nome.resize(ponto);
  }
}

bool arquivoDosModulos(const fs::path& caminho) {
  const std::string extensao = caminho.extension().string();
  for (std::string_view e : kExtensoesDosModulos)
    if (equalsIgnoreCase(extensao, e)) return true;
  return bibliotecaComVersao(caminho);
}

fs::path canonicoOuVazio(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? fs::path() : r;
}

// The engine's contexts of one line of a block, as measured on Firebird 3,
// which refuses a request of more than kContextosPorBloco ("Too many
// Contexts"). The statement's own: an INSERT or a DELETE one, an UPDATE two,
// an UPDATE OR INSERT three, a MERGE one and one per WHEN; any other
// statement two; a comment or an empty line none. Then one per table read
// through FROM, JOIN, USING or a comma of a FROM list (the DELETE's own
// table aside), one per aggregate (COUNT, SUM, AVG, MIN, MAX, LIST, a GROUP
// BY) and one per UNION; an UPDATE OR INSERT takes each of these twice (its
// values are read for the update and for the insert). Where the words are
// not what they seem (EXTRACT(YEAR FROM ...), a second WHEN MATCHED) the
// line counts higher than it takes, and a block only holds fewer lines.
int contextosDaLinha(std::string_view linha) {
  // Words upper-cased, and the punctuation that counts: "(", ")" and ",".
  // Literals and quoted names are one word each, comments none.
  std::vector<std::string> palavras;
  const std::string texto = upperLatin(linha);
  for (size_t i = 0; i < texto.size();) {
    const unsigned char c = static_cast<unsigned char>(texto[i]);
    if (texto.compare(i, 2, "--") == 0) break;
    if (texto.compare(i, 2, "/*") == 0) {
      const size_t fim = texto.find("*/", i + 2);
      i = fim == std::string::npos ? texto.size() : fim + 2;
    } else if (c == '\'' || c == '"') {
      size_t fim = i + 1;
      while (fim < texto.size() && (texto[fim] != static_cast<char>(c) ||
                                    (fim + 1 < texto.size() && texto[fim + 1] == static_cast<char>(c))))
        fim += texto[fim] == static_cast<char>(c) ? 2 : 1;
      palavras.emplace_back(c == '"' ? "\"" : "'");
      i = fim + 1;
    } else if (std::isalnum(c) || c == '_' || c == '$' || c >= 0x80) {
      size_t fim = i;
      while (fim < texto.size()) {
        const unsigned char d = static_cast<unsigned char>(texto[fim]);
        if (!(std::isalnum(d) || d == '_' || d == '$' || d >= 0x80)) break;
        ++fim;
      }
      palavras.push_back(texto.substr(i, fim - i));
      i = fim;
    } else {
      if (c == '(' || c == ')' || c == ',' || c == ';') palavras.emplace_back(1, static_cast<char>(c));
      ++i;
    }
  }
  if (palavras.empty() || palavras.front() == ";") return 0;
  const auto e = [&palavras](size_t i, std::string_view p) {
    return i < palavras.size() && palavras[i] == p;
  };
  // A name: a table, a view, a procedure (not a subquery nor punctuation).
  const auto nome = [&palavras](size_t i) {
    if (i >= palavras.size()) return false;
    const std::string& p = palavras[i];
    return p == "\"" || std::isalpha(static_cast<unsigned char>(p[0])) || p[0] == '_' ||
           static_cast<unsigned char>(p[0]) >= 0x80;
  };
  // The words that end a FROM list at its own depth.
  const auto fimDaLista = [](std::string_view p) {
    for (std::string_view f : {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "PLAN", "ROWS", "FOR", "WINDOW",
                               "ON", "JOIN", "WHEN", "MATCHING", "RETURNING", "FETCH", "OFFSET", "INTO"})
      if (p == f) return true;
    return false;
  };
  const bool atualizaOuInsere = e(0, "UPDATE") && e(1, "OR") && e(2, "INSERT");
  int base = 2;
  if (atualizaOuInsere) {
    base = 3;
  } else if (e(0, "INSERT") || e(0, "DELETE")) {
    base = 1;
  } else if (e(0, "MERGE")) {
    base = 1;
    for (size_t i = 0; i + 1 < palavras.size(); ++i)
      if (palavras[i] == "WHEN" && (e(i + 1, "MATCHED") || (e(i + 1, "NOT") && e(i + 2, "MATCHED")))) ++base;
  }
  int leituras = 0;
  int profundidade = 0;
  // Depths of the FROM lists open at this point, innermost last.
  std::vector<int> listas;
  for (size_t i = 0; i < palavras.size(); ++i) {
    const std::string& p = palavras[i];
    if (p == "(") {
      ++profundidade;
    } else if (p == ")") {
      --profundidade;
      while (!listas.empty() && listas.back() > profundidade) listas.pop_back();
    } else if (p == "FROM" || p == "JOIN" || p == "USING") {
      if (p == "FROM") listas.push_back(profundidade);
      const bool alvo = i == 1 && e(0, "DELETE");
      if (nome(i + 1) && !alvo) ++leituras;
    } else if (p == ",") {
      if (!listas.empty() && listas.back() == profundidade && nome(i + 1)) ++leituras;
    } else if (fimDaLista(p)) {
      while (!listas.empty() && listas.back() >= profundidade) listas.pop_back();
      if (p == "UNION") ++leituras;
      if (p == "GROUP" && e(i + 1, "BY")) ++leituras;
    } else if ((p == "COUNT" || p == "SUM" || p == "AVG" || p == "MIN" || p == "MAX" || p == "LIST") &&
               e(i + 1, "(")) {
      ++leituras;
    }
  }
  return base + (atualizaOuInsere ? 2 : 1) * leituras;
}

// TThreadExecuteBlock: runs one block on the caller's connection and
// transaction while the caller builds the next one. The caller waits for it
// before it touches the connection again, and on every way out.
class BlocoEmSegundoPlano {
 public:
  void inicia(TSQLConnectionZYN& conexao, std::vector<std::string> linhas, int quantidade) {
    linhas_ = std::move(linhas);
    quantidade_ = quantidade;
    erro_ = nullptr;
    thread_ = std::jthread([this, &conexao, texto = join(linhas_, kCrLf)] {
      try {
        conexao.ExecuteDirect(texto);
      } catch (...) {
        erro_ = std::current_exception();
      }
    });
  }

  // Waits for the block; its error becomes the caller's, with the block as
  // the query's text and its line count as the script's line.
  void aguarda(TSQLQueryZYN& query, int& prLinha) {
    if (!thread_.joinable()) return;
    thread_.join();
    if (!erro_) return;
    query.setSQLLines(std::move(linhas_));
    prLinha = quantidade_;
    std::rethrow_exception(std::exchange(erro_, nullptr));
  }

 private:
  std::vector<std::string> linhas_;
  int quantidade_ = 0;
  std::exception_ptr erro_;
  std::jthread thread_;  // last: joined before the block it runs goes
};

// Large insert scripts whose column list names every column of the table in
// its order drop that list from each statement, so more rows fit a block.
struct RemocaoCampos {
  bool ativa = false;
  std::string prefixo;      // "INSERT INTO <table> ("
  std::string parteCampos;  // "(<columns>)values "

  static RemocaoCampos para(const std::vector<std::string>& linhas, TSQLConnectionZYN& conexao) {
    RemocaoCampos r;
    if (linhas.empty()) return r;
    size_t total = 0;
    for (const std::string& l : linhas) total += caracteres(l);
    total += 2 * (linhas.size() - 1);
    const std::string& primeira = linhas[0];
    const std::string maiuscula = upperLatin(primeira);
    if (total <= kTamanhoRemocaoCampos || maiuscula.find("INSERT INTO") == std::string::npos ||
        maiuscula.find("VALUES") == std::string::npos)
      return r;
    const size_t abre = primeira.find('(');
    if (abre == std::string::npos) return r;
    const size_t proximo = primeira.find('(', abre + 1);
    r.parteCampos = "(" + primeira.substr(abre + 1, proximo == std::string::npos ? std::string::npos
                                                                                 : proximo - abre - 1);
    r.prefixo = primeira.substr(0, abre + 1);
    std::string_view tabela = std::string_view(r.prefixo).substr(std::min<size_t>(12, r.prefixo.size()));
    tabela = trim(tabela.substr(0, tabela.find('(')));

    std::vector<std::string> nomes;
    TSQLQueryZYN query(&conexao);
    query.setSQL(
        "SELECT trim(rdb$field_name) as bdCAMPO FROM RDB$RELATION_FIELDS  WHERE RDB$RELATION_NAME=:TABELA "
        "order by RDB$field_position ");
    query.ParamByName("TABELA").setString(tabela);
    query.Open();  // a failed read leaves the list as read so far
    for (; query.Active() && !query.Eof(); query.Next())
      nomes.push_back(query.FieldByName("BDCAMPO").asString().value_or(""));
    query.Close();
    const std::string lista = "(" + join(nomes, ", ") + ")values";
    r.ativa = upperLatin(lista) == upperLatin(trim(r.parteCampos));
    return r;
  }

  std::string aplica(const std::string& linha) const {
    if (!ativa || !linha.starts_with(prefixo) || linha.find(parteCampos) == std::string::npos) return linha;
    std::string sem = replaceAll(linha, parteCampos, "");
    const size_t abre = sem.find('(');
    sem.insert(abre == std::string::npos ? sem.size() : abre, " values");
    return sem;
  }
};

// Modes 1 and 3: blocks of whole statements, each run by a worker while the
// next is built; the last one runs on the caller.
void ProcessaScriptExecuteBlockSL(const std::vector<std::string>& linhas, TSQLQueryZYN& query, int& prLinha,
                                  TScriptsGlobais& scripts) {
  TSQLConnectionZYN& conexao = *query.SQLConnection();
  const MarcadorScript marcador = marcadorDoScript(linhas);
  const RemocaoCampos remocao = RemocaoCampos::para(linhas, conexao);
  // Two sessions loading large inserts into one table run one after the other.
  std::unique_lock<std::mutex> travaTabela;
  if (remocao.ativa) travaTabela = std::unique_lock(scripts.travaExecuteBlock(remocao.prefixo));

  BlocoEmSegundoPlano anterior;  // destroyed (joined) before the table lock goes
  const size_t tamanhoInicial = kCabecalhoBloco.size() + kCrLf.size();
  std::vector<std::string> bloco{std::string(kCabecalhoBloco)};
  size_t tamanho = tamanhoInicial;
  int quantidade = 0;
  int contextos = 0;
  for (size_t i = 0; i < marcador.linhas; ++i) {
    const std::string& linha = linhas[i];
    const int custo = contextosDaLinha(linha);
    if (tamanho + caracteres(linha) > kTamanhoBloco || quantidade == kLinhasPorBloco ||
        contextos + custo > kContextosPorBloco) {
      bloco.emplace_back(kFimBloco);
      anterior.aguarda(query, prLinha);
      anterior.inicia(conexao, std::exchange(bloco, std::vector<std::string>{std::string(kCabecalhoBloco)}),
                      quantidade);
      tamanho = tamanhoInicial;
      quantidade = 0;
      contextos = 0;
    }
    bloco.push_back(fTrocaMarcador(remocao.aplica(linha), marcador.marcador));
    tamanho += caracteres(bloco.back()) + kCrLf.size();
    ++quantidade;
    contextos += custo;
  }
  anterior.aguarda(query, prLinha);
  if (quantidade == 0) return;
  bloco.emplace_back(kFimBloco);
  prLinha = quantidade;
  query.setSQLLines(std::move(bloco));
  query.ExecSQL(true);
}

}  // namespace

// --- helpers ---

std::string fTrocaMarcador(std::string_view prSQL, std::string_view prMarcador) {
  if (prMarcador.empty()) return std::string(prSQL);
  return replaceAll(prSQL, prMarcador, "\r");
}

MarcadorScript marcadorDoScript(const std::vector<std::string>& linhas) {
  MarcadorScript m;
  m.linhas = linhas.size();
  if (!linhas.empty() && linhas.back() != ";" && caracteres(linhas.back()) == 1) {
    m.marcador = linhas.back();
    m.linhas = linhas.size() - 1;
  }
  return m;
}

void ProcessaScriptSL(int& prLinha, bool& prBloco, const std::vector<std::string>& linhas,
                      TSQLQueryZYN& query) {
  prLinha = 0;
  if (!linhas.empty() && linhas[0] == kUsarExecuteBlock) prBloco = true;
  const MarcadorScript marcador = marcadorDoScript(linhas);
  if (!prBloco) {
    for (size_t i = 0; i < marcador.linhas; ++i) {
      if (linhas[i] == kUsarExecuteBlock) continue;
      query.setSQLLines({fTrocaMarcador(linhas[i], marcador.marcador)});
      query.ExecSQL(true);
    }
    return;
  }
  // The text's size counts a CR LF after every line, as the batch is sent;
  // the limit is checked after a line is added, so a batch may pass it by
  // its last line.
  // A line whose contexts would pass the engine's limit starts a new batch.
  const size_t tamanhoInicial = kCabecalhoBloco.size() + kCrLf.size();
  std::vector<std::string> bloco{std::string(kCabecalhoBloco)};
  size_t tamanho = tamanhoInicial;
  int contextos = 0;
  const auto executa = [&] {
    bloco.emplace_back(kFimBloco);
    query.setSQLLines(std::exchange(bloco, std::vector<std::string>{std::string(kCabecalhoBloco)}));
    query.ExecSQL(true);
    tamanho = tamanhoInicial;
    contextos = 0;
  };
  for (size_t i = 0; i < marcador.linhas; ++i) {
    std::string linha(trim(linhas[i]));
    if (!linha.empty() && !linha.ends_with(';')) linha += ';';
    const int custo = contextosDaLinha(linha);
    if (prLinha > 0 && contextos + custo > kContextosPorBloco) {
      executa();
      prLinha = 0;
    }
    bloco.push_back(fTrocaMarcador(linha, marcador.marcador));
    tamanho += caracteres(bloco.back()) + kCrLf.size();
    contextos += custo;
    ++prLinha;
    if (tamanho > kTamanhoBloco || prLinha == kLinhasPorBloco) {
      executa();
      prLinha = 0;
    }
  }
  if (prLinha > 0) executa();
}

// --- ArquivosScript ---

ArquivosScript::ArquivosScript(const TServidorMetodosGlobais& globais) {
  const InstallationLayout layout(globais.deps().baseDir);
  // The first "servidor" component goes, as it stands; without one the
  // base folder is the installation folder.
  bool removido = false;
  for (const fs::path& parte : layout.baseDir()) {
    if (!removido && equalsIgnoreCase(parte.string(), "servidor")) {
      removido = true;
      continue;
    }
    instalacao_ /= parte;
  }
  if (!removido) instalacao_ = layout.baseDir();
  limiteArquivo_ = globais.recursosExternos().limiteArquivoCliente();
  aposVerificar_ = globais.scripts().aposVerificarArquivo();
  pastaModulos_ = layout.modulesDir().lexically_normal();
  modulos_ = canonicoOuVazio(layout.modulesDir());
  base_ = identidadeDe(layout.baseDir());
  std::vector<fs::path> protegidos{layout.configFile()};
  try {
    const IniFile ini = IniFile::load(layout.configFile());
    fs::path segredos = readSetting(ini, settings::kSecrets);
    if (segredos.is_relative()) segredos = layout.baseDir() / segredos;
    protegidos.push_back(segredos);
  } catch (const std::exception&) {
    // no settings file: nothing configured to protect beyond the base folder
  }
  const std::string banco = globais.deps().connectDb.getCaminhoBanco();
  if (!banco.empty()) protegidos.emplace_back(banco);
  // By identity: whatever name the file is reached by.
  for (const fs::path& p : protegidos)
    if (const auto identidade = identidadeDe(p)) protegidos_.push_back(*identidade);
}

std::optional<ArquivosScript::Identidade> ArquivosScript::identidadeDe(const fs::path& caminho) {
  struct stat info {};
  if (::stat(caminho.c_str(), &info) != 0) return std::nullopt;
  return Identidade{info.st_dev, info.st_ino};
}

std::optional<ArquivosScript::Aberto> ArquivosScript::abre(const fs::path& caminho) const {
  if (modulos_.empty()) return std::nullopt;
  // The part below the modules folder, judged by its text: ".." is resolved
  // here, so a walk that never follows a link cannot climb out.
  const fs::path normal = caminho.lexically_normal();
  fs::path relativo;
  for (const fs::path& raiz : {pastaModulos_, modulos_}) {
    relativo = normal.lexically_relative(raiz);
    if (!relativo.empty() && *relativo.begin() != ".." && *relativo.begin() != ".") break;
    relativo.clear();
  }
  if (relativo.empty()) return std::nullopt;
  std::vector<std::string> partes;
  for (const fs::path& parte : relativo) {
    if (parte.empty() || parte == "." || parte == "..") return std::nullopt;
    partes.push_back(parte.string());
  }

  // The modules folder itself is reached as the installation placed it;
  // below it nothing is followed.
  std::optional<PastaSemLinks> pasta;
  std::optional<PastaSemLinks::Arquivo> arquivo;
  try {
    pasta.emplace(PastaSemLinks::abre(pastaModulos_));
    for (size_t i = 0;; ++i) {
      if (base_ && pasta->identidade() == *base_) return std::nullopt;
      if (i + 1 == partes.size()) break;
      pasta.emplace(pasta->subpasta(partes[i]));
    }
    arquivo = pasta->abreArquivo(partes.back());
  } catch (const EInOutError&) {
    return std::nullopt;
  }
  if (!arquivo) return std::nullopt;
  struct stat info {};
  if (::fstat(arquivo->descritor.get(), &info) != 0) return std::nullopt;
  Aberto aberto{std::move(*pasta), std::move(arquivo->descritor), partes.back(), arquivo->identidade,
                modulos_ / relativo};
  // A second name of a file (a hard link) passes every check of a path:
  // the database, the secrets or the settings could be reached by one.
  if (info.st_nlink != 1) return std::nullopt;
  for (const Identidade& protegido : protegidos_)
    if (aberto.identidade == protegido) return std::nullopt;
  // The modules' own programs, libraries, settings and version files share
  // the tree with the scripts: a reference must never read or delete them.
  if (arquivoDosModulos(aberto.nome)) return std::nullopt;
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return std::nullopt;
  return aberto;
}

void ArquivosScript::remove(const Aberto& aberto) {
  // The name may lead to another file by now: only the one checked and
  // read goes, from the folder it was found in.
  aberto.pasta.remove(aberto.nome, aberto.identidade);
}

std::optional<fs::path> ArquivosScript::permitido(const fs::path& caminho) const {
  auto aberto = abre(caminho);
  if (!aberto) return std::nullopt;
  return std::move(aberto->caminho);
}

std::string ArquivosScript::fScriptTrataArq(std::string_view referencia) const {
  const std::string ref = replaceAll(referencia, "\\", "/");
  const std::string candidato = instalacao_.string() + (ref.size() > 5 ? ref.substr(5) : std::string());
  if (permitido(candidato)) return candidato;
  std::string resto = ref.size() > 6 ? ref.substr(6) : std::string();
  const size_t barra = resto.find('/');
  if (barra != std::string::npos) resto = resto.substr(barra);
  return instalacao_.string() + "/modulos" + resto;
}

std::optional<std::vector<std::string>> ArquivosScript::carregaEApaga(std::string_view caminho) const {
  const auto aberto = abre(fs::path(caminho));
  if (!aberto) return std::nullopt;
  if (aposVerificar_) aposVerificar_(fs::path(caminho));
  // The client machines write the modules folder: the file is bounded
  // before its bytes are taken, and one past the bound stays where it is.
  const std::string bytes = lerArquivoLimitado(aberto->arquivo.get(), aberto->caminho, limiteArquivo_);
  std::vector<std::string> linhas = splitLines(decodeTextFile(bytes));
  remove(*aberto);
  return linhas;
}

void ArquivosScript::apaga(std::string_view caminho) const {
  const auto aberto = abre(fs::path(caminho));
  if (!aberto) return;
  if (aposVerificar_) aposVerificar_(fs::path(caminho));
  remove(*aberto);
}

// --- TThreadExecutaScriptAsinc ---

TThreadExecutaScriptAsinc::TThreadExecutaScriptAsinc(TServidorMetodosGlobais& globais, std::string resultado)
    : globais_(globais),
      FConn(globais.deps().databaseLogs),
      FExecuteScriptAsincResult(std::move(resultado)) {}

TThreadExecutaScriptAsinc::~TThreadExecutaScriptAsinc() = default;

std::optional<std::string> TThreadExecutaScriptAsinc::enfileira(std::string script) {
  std::lock_guard lock(FMutex);
  if (fechada_) return std::nullopt;
  FListaArqs.push_back(std::move(script));
  mudou_.notify_all();
  return FExecuteScriptAsincResult;
}

std::string TThreadExecutaScriptAsinc::resultado() {
  std::lock_guard lock(FMutex);
  return FExecuteScriptAsincResult;
}

void TThreadExecutaScriptAsinc::limpaResultado() {
  std::lock_guard lock(FMutex);
  FExecuteScriptAsincResult.clear();
}

std::string TThreadExecutaScriptAsinc::aguardaEPara() {
  std::string resultado;
  {
    std::unique_lock lock(FMutex);
    // Bounded by the worker's life: a stop of the server ends it.
    while (!FListaArqs.empty() && !terminou_) mudou_.wait_for(lock, 250ms);
    resultado = FExecuteScriptAsincResult;
  }
  terminate();
  std::unique_lock lock(FMutex);
  mudou_.notify_all();
  mudou_.wait_for(lock, kEsperaFimWorker, [this] { return terminou_ || !started(); });
  return resultado;
}

void TThreadExecutaScriptAsinc::encerraAoEsvaziar() {
  std::lock_guard lock(FMutex);
  encerrarAoEsvaziar_ = true;
  mudou_.notify_all();
}

void TThreadExecutaScriptAsinc::execute(std::stop_token stop) {
  // The stop ends a statement that would hold it (a row lock, a long block).
  std::stop_callback cancela(stop, [this] {
    FConn.cancelaOperacao();
    std::lock_guard lock(FMutex);
    mudou_.notify_all();
  });
  try {
    executaFila(stop);
  } catch (...) {
    // Outside a script nothing can answer for the failure: the worker ends.
  }
  encerra();
}

void TThreadExecutaScriptAsinc::executaFila(std::stop_token stop) {
  TZYNMetodos metodos(globais_);
  while (!stop.stop_requested()) {
    std::string script;
    {
      std::unique_lock lock(FMutex);
      if (FListaArqs.empty()) {
        if (encerrarAoEsvaziar_) return;
        mudou_.wait_for(lock, stop, 1000ms, [this] { return !FListaArqs.empty() || encerrarAoEsvaziar_; });
        continue;
      }
      script = FListaArqs.front();
    }
    std::string resultado;
    try {
      if (!FConn.Connected()) globais_.deps().connectDb.ConnectDB(FConn, false, false, {});
    } catch (...) {
      // The script then fails on the closed connection, and says why.
    }
    try {
      rpc::JsonArray itens;
      itens.value.append(JsonValue::string(script));
      resultado = metodos.internalExecuta_Script(itens, 3, false, "", this);
    } catch (const std::exception& e) {
      resultado = e.what();
    }
    std::lock_guard lock(FMutex);
    if (!resultado.empty()) FExecuteScriptAsincResult = resultado;
    FListaArqs.pop_front();
    mudou_.notify_all();
  }
}

void TThreadExecutaScriptAsinc::encerra() noexcept {
  {
    std::lock_guard lock(FMutex);
    fechada_ = true;
    // A script left in the queue never ran: that is a failure, never a
    // success for mode 5.
    if (!FListaArqs.empty()) FExecuteScriptAsincResult = std::string(kScriptNaoExecutado);
  }
  try {
    FConn.Close();
  } catch (...) {
  }
  std::lock_guard lock(FMutex);
  terminou_ = true;
  mudou_.notify_all();
}

// --- TThreadExecSQL ---

TThreadExecSQL::TThreadExecSQL(TServidorMetodosGlobais& globais, int slot,
                               std::vector<std::string> statements)
    : globais_(globais), wPosArrayThreads(slot), wSL(std::move(statements)) {}

// A worker that never ran still gives its slot back.
TThreadExecSQL::~TThreadExecSQL() { devolveSlot(); }

void TThreadExecSQL::devolveSlot() noexcept {
  if (std::exchange(slotLiberado_, true)) return;
  try {
    globais_.scripts().liberaSlot(wPosArrayThreads);
  } catch (...) {
  }
}

// --- TScriptsSessao ---

TScriptsSessao::~TScriptsSessao() {
  if (worker_) worker_->encerraAoEsvaziar();
}

TThreadExecutaScriptAsinc& TScriptsSessao::criaWorker() {
  auto worker =
      std::make_shared<TThreadExecutaScriptAsinc>(globais_, worker_ ? worker_->resultado() : std::string());
  globais_.scripts().adicionaWorker(worker);
  worker->start();
  worker_ = std::move(worker);
  return *worker_;
}

// --- TZYNMetodos: scripts ---

TScriptsSessao& TZYNMetodos::scripts() {
  if (!FScripts) FScripts = std::make_unique<TScriptsSessao>(globais());
  return *FScripts;
}

namespace {

// The script's lines: a referenced file's (read and deleted), else every
// element as one line.
std::vector<std::string> linhasDoScript(const rpc::JsonArray& prInserts, const ArquivosScript& arquivos) {
  const auto& elementos = prInserts.value.elements();
  if (elementos.empty()) throw Exception("Argument out of range");
  if (auto linhas = arquivos.carregaEApaga(arquivos.fScriptTrataArq(textoElemento(elementos[0]))))
    return std::move(*linhas);
  std::vector<std::string> linhas;
  linhas.reserve(elementos.size());
  for (const JsonValue& e : elementos) linhas.push_back(textoElemento(e));
  return linhas;
}

}  // namespace

std::string TZYNMetodos::Executa_Script(const rpc::JsonArray& prInserts, int32_t prExecuteBlock,
                                        bool prNovaTrans, const std::string& prCallStack) {
  return internalExecuta_Script(prInserts, prExecuteBlock, prNovaTrans, prCallStack, nullptr);
}

std::string TZYNMetodos::internalExecuta_Script(const rpc::JsonArray& prInserts, int32_t prExecuteBlock,
                                                bool prNovaTrans, const std::string& prCallStack,
                                                TThreadExecutaScriptAsinc* worker) {
  const ArquivosScript arquivos(globais());
  const auto& elementos = prInserts.value.elements();
  if (prExecuteBlock == 2) {
    if (elementos.empty()) throw Exception("Argument out of range");
    std::string script = textoElemento(elementos[0]);
    if (TThreadExecutaScriptAsinc* fila = scripts().worker())
      if (auto resultado = fila->enfileira(script)) return std::move(*resultado);
    // No worker yet, or the one the session had has ended: a new one.
    return scripts().criaWorker().enfileira(std::move(script)).value_or(std::string(kScriptNaoExecutado));
  }
  if (prExecuteBlock == 4 || prExecuteBlock == 5) {
    TThreadExecutaScriptAsinc* fila = scripts().worker();
    if (prExecuteBlock == 4 && fila != nullptr) fila->limpaResultado();
    if (!elementos.empty()) arquivos.apaga(arquivos.fScriptTrataArq(textoElemento(elementos[0])));
    if (prExecuteBlock == 4 || fila == nullptr) return "";
    std::string resultado = fila->aguardaEPara();
    scripts().esqueceWorker();
    return resultado;
  }

  TSQLConnectionZYN* conexao = prExecuteBlock == 3 ? (worker != nullptr ? &worker->conexao() : nullptr)
                                                   : getConexaoSessaoDataSnap("Executa_Script");
  TSQLQueryZYN query(conexao);
  EscopoTransacao transacao;
  int linha = 0;
  bool bloco = false;
  std::string cabeca;
  try {
    if (conexao == nullptr)
      throw Exception(prExecuteBlock == 3
                          ? "Executa_Script: o modo 3 é do executor assíncrono do servidor."
                          : "Erro interno em function TZYNMetodos.Executa_Script. Connection=nil");
    transacao.inicia(*conexao, prNovaTrans);
    const std::vector<std::string> linhas = linhasDoScript(prInserts, arquivos);
    if (!linhas.empty()) cabeca = linhas[0];
    if (prExecuteBlock == 1 || prExecuteBlock == 3)
      ProcessaScriptExecuteBlockSL(linhas, query, linha, globais().scripts());
    else if (prExecuteBlock == 0)
      ProcessaScriptSL(linha, bloco, linhas, query);
    transacao.commit();
    return "";
  } catch (const std::exception& e) {
    transacao.desfaz();
    const std::string sql = textoSql(query);
    const std::string resultado =
        std::string(e.what()) + ". Linha: " + std::to_string(linha + 1) + "\r" + "Sql: " + sql;
    if (prExecuteBlock == 0 && bloco)
      throw Exception("Erro em Execute_Script usando ExecuteBlock: " + resultado);
    registraEScript("Executa_Script: " + std::string(e.what()) + "\r\n" + prCallStack + "\r\n" +
                    "SQL problemático: " + sql + "\r\n" + "Scripts:" + cabeca);
    return resultado;
  }
}

std::string TZYNMetodos::Executa_Script_Asyncrono(const rpc::JsonArray& prInserts) {
  std::vector<std::string> statements;
  for (const JsonValue& e : prInserts.value.elements()) statements.push_back(textoElemento(e));
  const int slot = globais().scripts().reservaSlot();
  // From here the worker owns the slot: freeing it, run or not, gives it back.
  auto worker = std::make_shared<TThreadExecSQL>(globais(), slot, std::move(statements));
  globais().scripts().adicionaWorker(worker);
  worker->start();
  return "";
}

void TZYNMetodos::Executa_Script_AsynchronoList(const rpc::JsonArray& Values, const std::string& ID) {
  // The ID becomes part of a file name: it must not lead anywhere else.
  if (ID.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    throw Exception("ID inválido para Executa_Script_AsynchronoList: " +
                    replaceAll(ID, std::string(1, '\0'), "\\0"));
  const fs::path pasta = InstallationLayout(globais().deps().baseDir).tempDir() / "AsyncSQL";
  fs::create_directories(pasta);
  const fs::path arquivo =
      pasta / (br::formatDateTime(globais().deps().clock.now(), "yyyymmddhhnnsszzz") + "_" + ID + ".sql");
  std::vector<std::string> linhas;
  for (const JsonValue& e : Values.value.elements()) linhas.push_back(textoElemento(e));
  std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
  out << TStringListHelper::encodedText(linhas, TextEncoding::kAnsi);
  out.flush();
  if (!out) throw EInOutError("Não foi possível gravar o arquivo " + arquivo.string());
}

// --- session script transactions ---

void TZYNMetodos::ExecutaScriptTrans_StartTransaction() {
  if (FTransacaoScript.aberta()) throw Exception("Só se pode chamar 1 ExecutaScriptTrans_StartTransaction");
  TSQLConnectionZYN* conexao = getConexaoSessaoDataSnap("ExecutaScriptTrans_StartTransaction");
  if (conexao == nullptr) conexao = FTransacaoScript.FConn();
  if (conexao == nullptr)
    throw Exception(
        "Erro interno em function TZYNMetodos.ExecutaScriptTrans_StartTransaction. Connection=nil");
  FTransacaoScript.inicia(*conexao);
  scripts().vigiaConexao(conexao);
}

// The transaction is over whatever the engine answers (a failed commit
// leaves it rolled back), and the engine's error passes on.
void TZYNMetodos::ExecutaScriptTrans_Commit() {
  if (std::unique_ptr<TransactionScope> transacao = FTransacaoScript.encerra()) transacao->commit();
}

void TZYNMetodos::ExecutaScriptTrans_Rollback() {
  if (std::unique_ptr<TransactionScope> transacao = FTransacaoScript.encerra()) transacao->rollback();
}

std::string TZYNMetodos::ExecutaScriptTrans(const rpc::JsonArray& prInserts, const std::string& prCallStack) {
  if (!FTransacaoScript.aberta()) return "Não foi chamado ExecutaScriptTrans_StartTransaction primeiro";
  TSQLQueryZYN query(FTransacaoScript.FConn());
  std::vector<std::string> linhas;
  int linha = 0;
  bool bloco = false;
  std::string cabeca;
  try {
    const auto& elementos = prInserts.value.elements();
    if (elementos.empty()) throw Exception("Argument out of range");
    cabeca = textoElemento(elementos[0]);
    const ArquivosScript arquivos(globais());
    const std::string caminho = arquivos.fScriptTrataArq(cabeca);
    auto carregadas = arquivos.carregaEApaga(caminho);
    if (!carregadas) throw EFOpenError("Cannot open file \"" + caminho + "\". No such file or directory");
    linhas = std::move(*carregadas);
    ProcessaScriptSL(linha, bloco, linhas, query);
    return "";
  } catch (const std::exception& e) {
    try {
      ExecutaScriptTrans_Rollback();
    } catch (...) {
      FTransacaoScript.encerra();
    }
    const std::string sql = textoSql(query);
    std::string resultado = std::string(e.what()) + " Sql problemático: " + sql + ", " + " Sql completo: ";
    if (linha >= 0 && static_cast<size_t>(linha) < linhas.size())
      resultado += linhas[static_cast<size_t>(linha)];
    if (bloco) throw Exception("Erro em ExecutaScriptTrans usando ExecuteBlock: " + resultado);
    registraEScript("ExecutaScriptTrans: " + std::string(e.what()) + "\r\n" + prCallStack + "\r\n" +
                    "SQL problemático: " + sql + "\r\n" + "Scripts:" + cabeca);
    return resultado;
  }
}

// --- confirmed execution and text blobs ---

rpc::JsonArray TZYNMetodos::Executa_Confirmando(const rpc::JsonArray& prSQLs) {
  rpc::JsonArray resultado;
  TSQLConnectionZYN* conexao = getConexaoSessaoDataSnap("Executa_Confirmando");
  if (conexao == nullptr)
    throw Exception("Erro interno em function TZYNMetodos.Executa_Confirmando. Connection=nil");
  TSQLQueryZYN query(conexao);
  EscopoTransacao transacao;
  transacao.inicia(*conexao, false);
  for (const JsonValue& e : prSQLs.value.elements()) {
    try {
      query.setSQLLines({textoElemento(e)});
      query.ExecSQL(true);
    } catch (const std::exception& erro) {
      resultado.value.append(JsonValue::string(erro.what()));
    }
  }
  transacao.commit();
  return resultado;
}

std::string TZYNMetodos::Executa_Script_TextBlobField(const std::string& prSQL,
                                                      const std::string& prParamName,
                                                      const rpc::JsonArray& prBlobFieldValue) {
  TSQLConnectionZYN* conexao = getConexaoSessaoDataSnap("Executa_Script_TextBlobField");
  if (conexao == nullptr)
    throw Exception("Erro interno em function TZYNMetodos.Executa_Script_TextBlobField(Connection=nil");
  TSQLQueryZYN query(conexao);
  EscopoTransacao transacao;
  try {
    transacao.inicia(*conexao, false);
    std::string texto;
    for (const JsonValue& e : prBlobFieldValue.value.elements()) texto.append(textoElemento(e)).append(kCrLf);
    query.setSQL(prSQL);
    query.ParamByName(prParamName).setBytes(toWin1252(texto));
    query.ExecSQL();
    transacao.commit();
    return "";
  } catch (const std::exception& e) {
    transacao.desfaz();
    return std::string(e.what()) + ". Linha: " + "1" + "\r" + "Sql: " + textoSql(query);
  }
}

// --- registration ---

void registrarScripts(rpc::ClassDefinition<TZYNMetodos>& zyn) {
  zyn.method("Executa_Script", &TZYNMetodos::Executa_Script,
             {"prInserts", "prExecuteBlock", "prNovaTrans", "prCallStack"})
      .method("Executa_Script_Asyncrono", &TZYNMetodos::Executa_Script_Asyncrono, {"prInserts"})
      .method("Executa_Script_AsynchronoList", &TZYNMetodos::Executa_Script_AsynchronoList, {"Values", "ID"})
      .method("ExecutaScriptTrans_StartTransaction", &TZYNMetodos::ExecutaScriptTrans_StartTransaction, {})
      .method("ExecutaScriptTrans", &TZYNMetodos::ExecutaScriptTrans, {"prInserts", "prCallStack"})
      .method("ExecutaScriptTrans_Commit", &TZYNMetodos::ExecutaScriptTrans_Commit, {})
      .method("ExecutaScriptTrans_Rollback", &TZYNMetodos::ExecutaScriptTrans_Rollback, {})
      .method("Executa_Confirmando", &TZYNMetodos::Executa_Confirmando, {"prSQLs"})
      .method("Executa_Script_TextBlobField", &TZYNMetodos::Executa_Script_TextBlobField,
              {"prSQL", "prParamName", "prBlobFieldValue"})
      .method("AddBloqueioInicioApuracao", &TZYNMetodos::AddBloqueioInicioApuracao,
              {"prEmpresa", "prSistema", "prNomeUser", "prProcessID"})
      .method("RemoveBloqueioInicioApuracao", &TZYNMetodos::RemoveBloqueioInicioApuracao,
              {"prEmpresa", "prSistema", "prProcessID"})
      .method("AddBloqueioInicioContabilizacao", &TZYNMetodos::AddBloqueioInicioContabilizacao,
              {"prEmpresa", "prSistema", "prProcessID"})
      .method("RemoveBloqueioInicioContabilizacao", &TZYNMetodos::RemoveBloqueioInicioContabilizacao,
              {"prEmpresa", "prSistema", "prProcessID"})
      .method("VerifyBloqueioInicioContabilizacao", &TZYNMetodos::VerifyBloqueioInicioContabilizacao,
              {"prEmpresa", "prSistema", "prProcessID"})
      .method("AddBloqueio_CentralConciliacoes", &TZYNMetodos::AddBloqueio_CentralConciliacoes,
              {"prEmpresa", "prConta", "prDataFim", "prCodUsu", "prParticipante"})
      .method("RemoveBloqueio_CentralConciliacoes", &TZYNMetodos::RemoveBloqueio_CentralConciliacoes,
              {"prEmpresa", "prConta", "prDataFim", "prParticipante"})
      .method("VerifyBloqueio_CentralConciliacoes", &TZYNMetodos::VerifyBloqueio_CentralConciliacoes,
              {"prEmpresa", "prConta", "prDataIni", "prParticipante"})
      .method("GetTotalNivrasConectados", &TZYNMetodos::GetTotalNivrasConectados, {})
      .method("GetTotalNivraEXEConectados", &TZYNMetodos::GetTotalNivraEXEConectados, {})
      .method("GetTotalNivrasConectadosEFecha", &TZYNMetodos::GetTotalNivrasConectadosEFecha, {})
      .method("GetTotalUsersConectados", &TZYNMetodos::GetTotalUsersConectados, {})
      .method("getQuantidadeConexoesAtivasBancoServidor",
              &TZYNMetodos::getQuantidadeConexoesAtivasBancoServidor, {})
      .method("setUsuarioLoginNivra", &TZYNMetodos::setUsuarioLoginNivra, {"prUsuario", "prUsuarioZYN"})
      .method("GetID_Terminal", &TZYNMetodos::GetID_Terminal, {})
      .method("GetSessaoLancHugeFile", &TZYNMetodos::GetSessaoLancHugeFile, {});
}

}  // namespace zyn::remote_methods
