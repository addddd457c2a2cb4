#include "common/core/call_stack.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace zyn {

namespace {

constexpr int kMaxFrames = 128;

void ignoreError(void*, const char*, int) {}

// libbacktrace keeps what it read of the debug information for the life of
// the process and has no way to free it, so the one state is made on first
// use and shared by every thread (it is created for threaded use).
backtrace_state* sharedState() {
  static backtrace_state* const state =
      ::backtrace_create_state(nullptr, /*threaded=*/1, ignoreError, nullptr);
  return state;
}

std::string demangle(const char* name) {
  if (name == nullptr) return {};
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                    &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string withoutFolders(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string moduleOf(uintptr_t address) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) return {};
  return withoutFolders(info.dli_fname);
}

struct SourceLines {
  std::vector<CallStackFrame> lines;  // innermost inlined call first
};

int onCapture(void* data, uintptr_t pc) {
  auto* addresses = static_cast<std::vector<uintptr_t>*>(data);
  // The unwinder ends some stacks with an address of all ones.
  if (pc != 0 && pc != static_cast<uintptr_t>(-1)) addresses->push_back(pc);
  return addresses->size() >= kMaxFrames ? 1 : 0;
}

int onSourceLine(void* data, uintptr_t, const char* file, int line, const char* function) {
  if (function == nullptr && file == nullptr) return 0;
  static_cast<SourceLines*>(data)->lines.push_back(
      {{}, demangle(function), file ? withoutFolders(file) : std::string(), file ? line : 0});
  return 0;
}

void onSymbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
  if (symbol != nullptr) *static_cast<std::string*>(data) = demangle(symbol);
}

}  // namespace

__attribute__((noinline)) CallStack CallStack::capture(int skip) {
  CallStack stack;
  backtrace_state* state = sharedState();
  if (state == nullptr) return stack;
  stack.addresses_.reserve(32);
  // One more frame to leave out this function itself.
  ::backtrace_simple(state, skip < 0 ? 1 : skip + 1, onCapture, ignoreError, &stack.addresses_);
  return stack;
}

std::vector<CallStackFrame> CallStack::frames() const {
  std::vector<CallStackFrame> frames;
  backtrace_state* state = sharedState();
  for (const uintptr_t address : addresses_) {
    SourceLines source;
    std::string symbol;
    if (state != nullptr) {
      ::backtrace_pcinfo(state, address, onSourceLine, ignoreError, &source);
      ::backtrace_syminfo(state, address, onSymbol, ignoreError, &symbol);
    }
    if (source.lines.empty()) source.lines.emplace_back();
    // The debug information names a function without its class or namespace;
    // the symbol table has the full name of the function the code lies in.
    if (!symbol.empty()) source.lines.back().function = std::move(symbol);
    const std::string module = moduleOf(address);
    for (CallStackFrame& line : source.lines) {
      line.module = module;
      frames.push_back(std::move(line));
    }
  }
  return frames;
}

std::string CallStack::text() const {
  std::string listing;
  for (const CallStackFrame& frame : frames()) {
    std::string line = frame.module.empty() ? "?" : frame.module;
    if (!frame.function.empty()) line += " " + frame.function;
    if (!frame.file.empty()) {
      line += " (" + frame.file;
      if (frame.line > 0) line += ":" + std::to_string(frame.line);
      line += ")";
    }
    listing += line;
    listing += "\r\n";
  }
  return listing;
}

__attribute__((noinline)) std::string GetCallStack() { return CallStack::capture(1).text(); }

}  // namespace zyn
