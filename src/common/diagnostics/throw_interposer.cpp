// The C++ run time raises every exception through __cxa_throw. This
// definition in the executable takes the place of libstdc++'s for every
// caller in the process (the standard library's own throws and libraries
// loaded later included); it lets the exception hook see the object and then
// hands over to the run time's own __cxa_throw, found with RTLD_NEXT.
//
// This file includes no C++ run-time header that declares __cxa_throw: the
// compiler's own declaration takes the type information as void*.

#include <dlfcn.h>

#include <cstdlib>

namespace zyn::detail {
void onThrow(void* object, const void* typeInfo) noexcept;

// Referenced by ExceptionHook's constructor so that the linker always takes
// this file from the static library. Nothing else refers to it by name: when
// a shared library earlier on the link line already defines __cxa_throw (the
// sanitizers' run time does), the definition below would otherwise be left
// out and no throw would reach the hook.
void linkThrowInterposer() noexcept {}
}  // namespace zyn::detail

namespace {

using RealThrow = void (*)(void*, void*, void (*)(void*));

RealThrow realThrow() {
  static const RealThrow real = reinterpret_cast<RealThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  return real;
}

}  // namespace

extern "C" __attribute__((noreturn)) void __cxa_throw(void* object, void* typeInfo,
                                                      void (*destructor)(void*)) {
  zyn::detail::onThrow(object, typeInfo);
  const RealThrow real = realThrow();
  if (real == nullptr) std::abort();
  real(object, typeInfo, destructor);
  __builtin_unreachable();
}
