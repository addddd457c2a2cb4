/*
 * Implements the parameter lookups, version comparison and sliced waits declared in
 * object_helpers.h. Parameter lookups compare texts after upperLatin folding, and fGetParametroExe
 * cuts the matching parameter with the local pieces helper, which fVersaoMaior also uses to split
 * versions. The waits sleep through a caller-given Sleeper, so the slicing can run without real
 * time passing, and SleepThread looks at the stop token only between whole-second slices.
 */
#include "common/config/object_helpers.h"

#include <algorithm>

#include "common/config/layout.h"
#include "common/text/datetime.h"
#include "common/text/strings_padrao.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"

namespace zyn {

namespace {

// Splits at every occurrence of the separator; an empty separator leaves the
// text whole.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> result;
  // Returning before the loop matters: find of an empty separator answers start itself, so start
  // would never advance and the loop would not end.
  if (separator.empty()) return {text};
  size_t start = 0;
  for (size_t found; (found = text.find(separator, start)) != std::string_view::npos;
       start = found + separator.size())
    result.push_back(text.substr(start, found - start));
  // The text after the last separator is always kept, so "a=" gives "a" and "", and a text without
  // the separator gives one piece.
  result.push_back(text.substr(start));
  return result;
}

}  // namespace

TApplicationUtil::TApplicationUtil(const InstallationLayout& layout, std::vector<std::string> parametros)
    : caminhoEXEComBarra_(fDirBarra(layout.baseDir().string())), parametros_(std::move(parametros)) {}

bool TApplicationUtil::fTemParametroEXE(std::string_view parametro) const {
  return fIndiceParametroEXE(parametro) != -1;
}

int TApplicationUtil::fIndiceParametroEXE(std::string_view parametro) const {
  const std::string procurado = upperLatin(parametro);
  for (size_t i = 0; i < parametros_.size(); ++i)
    if (upperLatin(parametros_[i]) == procurado) return static_cast<int>(i) + 1;
  return -1;
}

std::string TApplicationUtil::fGetParametroExe(std::string_view nome) const {
  // An empty name is contained nowhere, as the Windows programs' search had it.
  if (nome.empty()) return {};
  const std::string procurado = upperLatin(nome);
  const auto match = std::find_if(parametros_.begin(), parametros_.end(), [&](const auto& p) {
    return upperLatin(p).find(procurado) != std::string::npos;
  });
  if (match == parametros_.end()) return {};
  const auto partes = pieces(*match, "=");
  // For "db=prod=1", partes is "db", "prod", "1" and "prod" is returned; "db=" gives its empty
  // second piece.
  return partes.size() >= 2 ? std::string(partes[1]) : std::string();
}

bool TApplicationUtil::fVersaoMaior(std::string_view versaoAntiga, std::string_view versaoNova,
                                    std::string_view separador) {
  const auto antiga = pieces(versaoAntiga, separador);
  const auto nova = pieces(versaoNova, separador);
  // Only the count of pieces decides here: "1.9" against "1.2.0" answers true, and "1.2.3" against
  // "1.2" answers false.
  if (antiga.size() != nova.size()) return antiga.size() < nova.size();
  for (size_t i = 0; i < antiga.size(); ++i) {
    const int a = TStrings_Padrao_ZYN_Unificado::GetStrToInt(antiga[i]);
    const int n = TStrings_Padrao_ZYN_Unificado::GetStrToInt(nova[i]);
    if (a != n) return a < n;
  }
  return false;
}

void TThreadHelper::sleepCondicional(std::chrono::milliseconds fatia, int count,
                                     const TRetornoAbortarProcesso& prOnFinishSleep, Sleeper& sleeper) {
  for (int i = 0; i < count; ++i) {
    sleeper.sleepFor(fatia);
    if (prOnFinishSleep && prOnFinishSleep()) return;
  }
}

void TThreadHelper::SleepThread(std::chrono::milliseconds duracao, std::stop_token stop, Sleeper& sleeper) {
  constexpr std::chrono::milliseconds kFatia{1000};
  // For 2500 ms, the remainder of 500 ms is slept first, then two slices of 1000 ms, each preceded
  // by a look at the token.
  const auto resto = duracao % kFatia;
  if (resto.count() > 0) sleeper.sleepFor(resto);
  for (auto fatias = duracao / kFatia; fatias > 0; --fatias) {
    if (stop.stop_requested()) return;
    sleeper.sleepFor(kFatia);
  }
}

}  // namespace zyn
