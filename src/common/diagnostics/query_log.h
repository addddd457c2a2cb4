#pragma once
// The log of failed SQL commands (QueryLog.txt), the log of session connects
// and disconnects (logConexaoDesconexao.txt), and the Portuguese wording of
// socket and connection errors. Both logs are Windows-1252 text with CR LF
// line ends, read by the office's support staff on Windows.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/datetime.h"

namespace zyn {

enum class TTipoCamada { tcDesconhecido, tcAplicacao, tcServidor };
enum class TTipoEventoServidor { tepConexao, tepDesconexao };

// "Desconhecido", "Aplicação", "Servidor"; "Conexão", "Desconexão".
std::string_view nomeCamada(TTipoCamada camada);
std::string_view nomeEvento(TTipoEventoServidor evento);

// Created by the start-up with the QueryLog.txt path from the settings and the
// folder that holds the switch file "ativalog.ini" and logConexaoDesconexao.txt.
class QueryLog {
 public:
  // A QueryLog.txt that reaches this many lines starts again.
  static constexpr size_t kMaxLines = 5000;

  QueryLog(std::filesystem::path queryLogFile, std::filesystem::path folder, const Clock& clock);
  QueryLog(const QueryLog&) = delete;
  QueryLog& operator=(const QueryLog&) = delete;

  // True while "ativalog.ini" lies in the folder: failing SQL and session
  // events are then logged.
  bool logAtivo() const;

  // Appends the framed block of a failed command. A blank command writes
  // nothing. Callers are about to raise the SQL error, so this never throws:
  // it answers false when the log could not be written and the caller's error
  // goes on as it was. PASSWORD '...' clauses are written as PASSWORD '***'.
  bool SalvaLogCommandText(std::string_view className, std::optional<std::string_view> ownerClassName,
                           std::string_view commandText, std::string_view errorText,
                           TTipoCamada camada) noexcept;

  // Appends "dd/mm/yyyy hh:nn:ss - Evento: <event> - <text>" while the switch
  // file exists. Raises EInOutError when the file cannot be written.
  void LogConexaoServidorServico(std::string_view text, TTipoEventoServidor evento);

  const std::filesystem::path& queryLogFile() const { return queryLogFile_; }
  std::filesystem::path conexaoLogFile() const;

 private:
  void appendCommandBlock(std::string_view className, std::optional<std::string_view> ownerClassName,
                          std::string_view commandText, std::string_view errorText, TTipoCamada camada);

  std::filesystem::path queryLogFile_;
  std::filesystem::path folder_;
  const Clock& clock_;
  std::mutex queryLogMutex_;
  std::mutex connectionMutex_;  // CSLogServidorAplicacao
};

// The SQL text with the literal after every PASSWORD keyword written as '***'.
std::string maskPasswords(std::string_view sql);

// Translates the known English fragments of socket and connection errors.
std::string TraduzErro(std::string_view message);

// 8 upper-case hexadecimal digits of the low 32 bits of the address.
std::string GetAddressOf(const void* address);

}  // namespace zyn
