#pragma once
// isql-fb attached to a database, reading its input from a pipe the test
// writes until the test lets it go: a second client that can hold a
// transaction open for as long as the test needs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/process.h"

namespace zyn::test {

class IsqlAnexado {
 public:
  IsqlAnexado(const std::filesystem::path& pasta, const std::string& banco) : fifo_(pasta / "isql.fifo") {
    ::mkfifo(fifo_.c_str(), 0600);
    platform::ProcessOptions o;
    o.arguments = {"isql-fb", "-q", "-user", "SYSDBA", banco, "-i", fifo_.string()};
    child_.emplace(processes_.start(o));
    fd_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for isql to read
  }
  // Closing the input ends isql (an open transaction is rolled back).
  ~IsqlAnexado() {
    if (fd_ >= 0) ::close(fd_);
    if (!child_->wait(std::chrono::seconds(10))) processes_.end(child_->pid());
  }
  IsqlAnexado(const IsqlAnexado&) = delete;
  IsqlAnexado& operator=(const IsqlAnexado&) = delete;

  int pid() const { return child_->pid(); }
  // Statements for isql to run, each ended by ";" and a line break.
  void escreve(const std::string& sql) {
    if (::write(fd_, sql.data(), sql.size()) != static_cast<ssize_t>(sql.size()))
      throw std::runtime_error("isql-fb não recebeu: " + sql);
  }

 private:
  std::filesystem::path fifo_;
  platform::ProcessRegistry processes_{fifo_.parent_path()};
  std::optional<platform::ChildProcess> child_;
  int fd_ = -1;
};

}  // namespace zyn::test
