#pragma once
// A child program that runs beside a test: it reads the lines the child
// writes while the child keeps running, and ends it by closing its standard
// input or by killing it. Lock tests start the test program itself again
// with an environment variable that turns it into a lock holder.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace zyn::test {

class RunningChild {
 public:
  // `extraEnvironment` holds "NAME=value" entries added to this process's.
  RunningChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + argv[0]);
    }
  }

  ~RunningChild() {
    if (pid_ > 0) kill();
    closeInput();
    if (output_ >= 0) ::close(output_);
  }

  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  pid_t pid() const { return pid_; }

  // The next line the child writes, without its line end. Raises when the
  // child closes its output first, or writes nothing for 30 seconds (a bound
  // on a hung child, not a measure of speed).
  std::string readLine() {
    for (;;) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      if (!readSome()) throw std::runtime_error("the child ended without a line: " + buffered_);
    }
  }

  // Everything the child writes until it closes its output.
  std::string readAll() {
    while (readSome()) {
    }
    return std::exchange(buffered_, {});
  }

  // Closes the child's input, which tells it to finish, and waits for it.
  int finish() {
    closeInput();
    return wait();
  }

  // Ends the child at once, as a crash would, and waits for it.
  void kill() {
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  bool readSome() {
    pollfd fd{output_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&fd, 1, 30000);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) throw std::runtime_error("the child wrote nothing for 30 s");
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffered_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

}  // namespace zyn::test
