#pragma once
// Small helpers the whole server leans on: the base folder and the program's
// parameters, version comparison, waits that a stop request or a caller's
// condition cuts short, and running a procedure inside a lock.

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

namespace zyn {

class InstallationLayout;
class Sleeper;

// Answers true when a wait must stop.
using TRetornoAbortarProcesso = std::function<bool()>;
using TMetodoDentoSecaoCritica = std::function<void()>;

// What the program was started with. The start-up makes one and hands it to
// whoever needs it.
class TApplicationUtil {
 public:
  // `parametros` are the command-line arguments after the program's name.
  TApplicationUtil(const InstallationLayout& layout, std::vector<std::string> parametros);

  // The base folder with a trailing "/": the folder the Windows programs
  // called the executable's, so --base-dir and ZYN_BASE_DIR move it too.
  const std::string& CaminhoEXEComBarra() const { return caminhoEXEComBarra_; }
  const std::vector<std::string>& parametros() const { return parametros_; }

  // Whether some parameter equals the text, letter case aside.
  bool fTemParametroEXE(std::string_view parametro) const;
  // 1-based position of the first parameter equal to the text, letter case
  // aside; -1 when none is.
  int fIndiceParametroEXE(std::string_view parametro) const;
  // The first parameter that contains the name (letter case aside) decides:
  // its text between the first and the second "=", or empty text when it has
  // no "=". Empty text too when no parameter contains the name.
  std::string fGetParametroExe(std::string_view nome) const;

  // Whether the new version is greater than the old one. More pieces (split
  // at the separator) is greater whatever their values; with as many pieces
  // they compare in order as integers, a piece that is no number counting 0.
  static bool fVersaoMaior(std::string_view versaoAntiga, std::string_view versaoNova,
                           std::string_view separador);

 private:
  std::string caminhoEXEComBarra_;
  std::vector<std::string> parametros_;
};

// Waits cut into slices so that they end early. A stop is noticed only
// between slices, so a slice bounds how late it is seen.
class TThreadHelper {
 public:
  TThreadHelper() = delete;

  // `count` times: sleep `fatia`, then stop when the callback (if any)
  // answers true.
  static void sleepCondicional(std::chrono::milliseconds fatia, int count,
                               const TRetornoAbortarProcesso& prOnFinishSleep, Sleeper& sleeper);
  // Sleeps the part of the duration below a whole second first, without
  // looking at the token; then the whole seconds one at a time, stopping
  // before a slice once a stop has been requested.
  static void SleepThread(std::chrono::milliseconds duracao, std::stop_token stop, Sleeper& sleeper);
};

class TCriticalSectionHelper {
 public:
  TCriticalSectionHelper() = delete;

  // Runs the procedure holding the lock, and releases it also when the
  // procedure throws. A missing procedure is refused before the lock is taken.
  template <class Lockable>
  static void ExecutaDentroDeSecaoCritica(Lockable& secao,
                                          const TMetodoDentoSecaoCritica& prRotinaAExecutar) {
    if (!prRotinaAExecutar)
      throw Exception(
          "TCriticalSectionHelper.ExecutaDentroDeSecaoCritica: método a ser executado deve "
          "ser informado!");
    std::lock_guard<Lockable> hold(secao);
    prRotinaAExecutar();
  }
};

}  // namespace zyn
