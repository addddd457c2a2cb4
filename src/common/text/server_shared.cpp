/*
 * Backs the keyed string list with a vector of text and key pairs, each new item taking key 0, and
 * gives month lengths by the Gregorian leap rule.
 */
#include "common/text/server_shared.h"

#include "common/text/win1252.h"

namespace zyn {

// --- TStringListChave ---

int TStringListChave::Add(std::string_view text) {
  items_.push_back({std::string(text), 0});
  return Count() - 1;
}

int TStringListChave::IndexOf(std::string_view text) const {
  // Both sides are upper-cased, the item on every comparison; among duplicate texts the lowest
  // index wins.
  const std::string wanted = upperLatin(text);
  for (int i = 0; i < Count(); ++i)
    if (upperLatin(items_[i].text) == wanted) return i;
  return -1;
}

const std::string& TStringListChave::Strings(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[index].text;
}

// Only the key accessors use this message; Strings raises its own.
void TStringListChave::checkChaveIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("O índice (" + std::to_string(index) + ") está fora dos limites!");
}

int32_t TStringListChave::GetChave(int Index) const {
  checkChaveIndex(Index);
  return items_[Index].chave;
}

void TStringListChave::SetChave(int Index, int32_t Value) {
  checkChaveIndex(Index);
  items_[Index].chave = Value;
}

int UltimoDiaMes(int prMes, int prAno) {
  switch (prMes) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    // 2024 and 2000 give 29; 1900, divisible by 100 but not by 400, gives 28.
    case 2: return (prAno % 4 == 0 && (prAno % 100 != 0 || prAno % 400 == 0)) ? 29 : 28;
    default: return 0;
  }
}

}  // namespace zyn
