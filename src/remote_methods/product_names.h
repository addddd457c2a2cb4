#pragma once
// The suite runs in one of two product lines, Nivra and Novo Orvel, which name
// the product differently in everything the user reads. The server's texts
// (log and event messages, notices to clients, e-mail bodies) carry
// placeholders such as "#SISTEMA#" that are replaced with the names of the
// line the office runs. The line is decided from the office's personalisation
// row at service start, and again when the content synchroniser asks.
//
// One object per process, made by the start-up and handed to whoever renders
// texts. Readers on any thread see the product name and the edition mark of
// one decision or of the next, never a mix and never the interim default of a
// reload in progress.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {

class TSQLConnectionZYN;

class TControleNomeSistema {
 public:
  static constexpr std::string_view kNivra = "Nivra";
  static constexpr std::string_view kNovoOrvel = "Novo Orvel";

  // Opens a new connection to the configured main database (the start-up
  // passes one that opens through ConnectDB with both flags off).
  using AbreConexao = std::function<std::unique_ptr<TSQLConnectionZYN>()>;
  using AfterLoadResStr = std::function<void()>;

  // The Nivra line, without the edition mark, until loadResStr decides.
  TControleNomeSistema() = default;
  TControleNomeSistema(const TControleNomeSistema&) = delete;
  TControleNomeSistema& operator=(const TControleNomeSistema&) = delete;

  // Decides the line from the first row of TPERSONALIZACAO: the Novo Orvel
  // line when isVezuVeriv(BDSISTEMAS), the edition mark when BDSITUACAO is
  // exactly "W". Never raises: when anything fails the line is Nivra and the
  // edition mark stays as it was. Then runs every registered callback, in
  // registration order, whether or not the database could be read.
  void loadResStr(const AbreConexao& abreConexao);

  // The current product name: "Nivra" or "Novo Orvel".
  std::string Sistema() const;
  bool Tarsento() const;
  // True when the product name is not exactly "Nivra".
  bool isVezuVeriv() const;
  // The rule on the personalisation's list of module codes: true when the
  // text holds, as a substring in any letter case, the code of at least one
  // of the 17 Novo Orvel modules, and holds no "50,". So "11500," counts as
  // holding 1500, as the desktop programs decide.
  static bool isVezuVeriv(std::string_view prListaSistemasNaPersonalizacao);

  // Each placeholder kind ("#SISTEMA#", "#&SISTEMA#", "#SISTEMAAC#", "#AC#",
  // "#SISTEMAESR#", "#SISTEMAESRA#", any letter case) replaced with the
  // current line's text. Every step starts again from the text as given, so
  // in a text mixing kinds only the last kind found is replaced, as the
  // desktop programs do; no text of the server mixes them.
  std::string getTextoSubstituindoSistema(std::string_view prTexto) const;

  // "vezuveriv.exe" for the Novo Orvel line, "nivra.exe" for the Nivra line.
  std::string getExeName() const;

  // A module code of the other line turned into the current line's; any
  // other code comes back as it went in.
  int sistemaWebEquivalente(int prSistema) const;

  // Run after every loadResStr. Nothing removes a callback; one registered
  // twice runs twice.
  void RegisterAfterLoadResStr(AfterLoadResStr prNotify);

 private:
  mutable std::mutex mutex_;
  std::string sistema_{kNivra};
  bool tarsento_ = false;
  std::vector<AfterLoadResStr> afterLoadResStr_;
};

}  // namespace zyn
