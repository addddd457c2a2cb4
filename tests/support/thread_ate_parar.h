#pragma once
// A stand-in worker thread that does nothing but run until asked to stop,
// under the name it is given.

#include <chrono>
#include <string>
#include <thread>

#include "platform/thread_registry.h"

namespace zyn::test {

class ThreadAteParar final : public platform::WorkerThread {
 public:
  explicit ThreadAteParar(std::string nome) : nome_(std::move(nome)) {}
  std::string className() const override { return nome_; }

 protected:
  void execute(std::stop_token stop) override {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

 private:
  std::string nome_;
};

}  // namespace zyn::test
