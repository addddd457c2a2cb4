#pragma once
// FUpdateOnline: the lines of the online account-configuration grid whose
// save is running, by mark (plan, ".", key). It is the only guard against
// two terminals saving one line at once: the second is answered at once,
// never queued. The lock covers only the test-and-insert and the removal,
// never the judging or the saving of a line.

#include <mutex>
#include <set>
#include <string>

#include "common/core/ranked_mutex.h"
#include "remote_methods/unit_state.h"

namespace zyn::remote_methods {

class LinhasEmAtualizacao {
 public:
  // Adds the mark; false when it is already there.
  bool marca(const std::string& linha) {
    std::lock_guard lock(lock_);
    return linhas_.insert(linha).second;
  }
  void desmarca(const std::string& linha) noexcept {
    std::lock_guard lock(lock_);
    linhas_.erase(linha);
  }

 private:
  RankedMutex<std::mutex> lock_{nivel::kUpdateOnline, "FUpdateOnline"};
  std::set<std::string> linhas_;
};

// Holds a line's mark from its taking to the end of the scope.
class MarcaLinha {
 public:
  MarcaLinha(LinhasEmAtualizacao& linhas, std::string linha)
      : linhas_(linhas), linha_(std::move(linha)), marcada_(linhas_.marca(linha_)) {}
  ~MarcaLinha() {
    if (marcada_) linhas_.desmarca(linha_);
  }
  MarcaLinha(const MarcaLinha&) = delete;
  MarcaLinha& operator=(const MarcaLinha&) = delete;

  // False when another call holds the line.
  bool marcada() const { return marcada_; }

 private:
  LinhasEmAtualizacao& linhas_;
  std::string linha_;
  bool marcada_;
};

}  // namespace zyn::remote_methods
