#pragma once
// Runs a callable when the scope that made it ends, however it ends: the one
// shape for a clean-up that has no owner object of its own (a counter to put
// back, a temporary file to unlink, an engine provider to release, a section
// to leave). A resource with an owner class (UniqueFd, FileLock, a deleter of
// a unique_ptr) keeps that class; this is for the step that only undoes.
//
//   auto fecha = makeScopeExit([&] { conexao.close(); });
//
// The callable runs inside a destructor, where an exception ends the
// process: one that can fail catches inside itself.

#include <type_traits>
#include <utility>

namespace zyn {

template <class F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F callable) noexcept(std::is_nothrow_move_constructible_v<F>)
      : callable_(std::move(callable)) {}
  ~ScopeExit() {
    if (armed_) callable_();
  }
  // Neither copied nor moved: the step belongs to the scope that made it and
  // runs once.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ScopeExit(ScopeExit&&) = delete;
  ScopeExit& operator=(ScopeExit&&) = delete;

  // The step is not wanted any more (the work it would undo was kept).
  void release() noexcept { armed_ = false; }

 private:
  F callable_;
  bool armed_ = true;
};

template <class F>
[[nodiscard]] ScopeExit<std::decay_t<F>> makeScopeExit(F&& callable) {
  return ScopeExit<std::decay_t<F>>(std::forward<F>(callable));
}

}  // namespace zyn
