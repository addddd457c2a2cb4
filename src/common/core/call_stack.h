#pragma once
// Call stacks for logs and exception files. Capturing keeps only the code
// addresses, which is cheap; names, source files and lines are looked up when
// the stack is written out, from the symbol tables and debug information of
// the executable and its libraries.

#include <cstdint>
#include <string>
#include <vector>

namespace zyn {

struct CallStackFrame {
  std::string module;    // file name of the executable or library, without folders
  std::string function;  // demangled; empty when no symbol covers the address
  std::string file;      // source file name, without folders; empty when unknown
  int line = 0;          // 0 when unknown
};

class CallStack {
 public:
  // The calling thread's stack, innermost first, starting at the caller of
  // capture() with `skip` more frames left out.
  static CallStack capture(int skip = 0);

  bool empty() const { return addresses_.empty(); }
  // A frame that inlined calls shows as several entries, the inlined ones first.
  std::vector<CallStackFrame> frames() const;
  // One frame a line, "module function (file:line)", each line ending in
  // CR LF; no addresses or offsets. Empty for an empty stack.
  std::string text() const;

 private:
  std::vector<uintptr_t> addresses_;
};

// The calling thread's call stack as text (see CallStack::text), starting at
// the caller of GetCallStack.
std::string GetCallStack();

}  // namespace zyn
