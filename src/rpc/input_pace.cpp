/*
 * Keeps one window of reading time for each message in progress and decides at each read whether
 * that window brought fewer bytes than the rate allows. The window counts only the stretches
 * between resume and hold. hold and resume bracket the time the server keeps reads back, and
 * tooSlow adds each read's bytes and judges a window once it is full. closeLine reports the window
 * that was kept when tooSlow returned true.
 */
#include "rpc/input_pace.h"

#include "rpc/errors.h"

namespace zyn::rpc {

bool InputPace::tooSlow(size_t bytes, bool holding, bool othersWait, TimePoint now,
                        const std::function<bool()>& unreadWaiting) {
  if (!holding) {
    measuring_ = false;
    return false;
  }
  // A read arriving means the connection is no longer held back, so the clock restarts here before
  // the window is measured.
  resume(now);  // a read came: it was pending
  if (!measuring_) {
    // The window starts with the first read that holds bytes; what that
    // read brought came in time not measured.
    measuring_ = true;
    since_ = now;
    read_ = {};
    bytes_ = 0;
    return false;
  }
  bytes_ += bytes;
  // Reading time is the stretch banked before since_ plus the time since it; for example, 3 s read
  // before a hold and 2 s after the resume give 5000 ms.
  const auto reading = std::chrono::duration_cast<std::chrono::milliseconds>(read_ + (now - since_));
  if (reading < window_) return false;
  // The rate is checked in integers: with minRate_ 1024 and 5000 ms, fewer than 5120 bytes fall
  // short. unreadWaiting is called only when the other two conditions already hold.
  if (othersWait && bytes_ < minRate_ * static_cast<size_t>(reading.count()) / 1000 &&
      !(unreadWaiting && unreadWaiting())) {
    closedBytes_ = bytes_;
    closedReading_ = reading;
    return true;
  }
  // A window that met the rate starts a fresh one from this read, so each window is judged on its
  // own bytes only.
  since_ = now;
  read_ = {};
  bytes_ = 0;
  return false;
}

void InputPace::hold(TimePoint now) {
  if (held_) return;
  held_ = true;
  // Banks the reading done so far; a hold while nothing is being measured adds nothing.
  if (measuring_) read_ += now - since_;
}

void InputPace::resume(TimePoint now) {
  if (!held_) return;
  held_ = false;
  since_ = now;
}

std::string InputPace::closeLine(std::string_view transport, std::string_view address,
                                 std::string_view user) const {
  std::string line =
      "Conexão " + std::string(transport) + " de " + std::string(address.empty() ? "?" : address);
  if (!user.empty()) line += " (usuário " + quoteArgument(user) + ")";
  line +=
      " encerrada: a mensagem em curso trouxe " + std::to_string(closedBytes_) + " bytes em " +
      std::to_string(closedReading_.count()) + " ms de leitura, menos que " + std::to_string(minRate_ >> 10) +
      " KiB por segundo (QUADRO_TAXA_MINIMA_KB_POR_SEGUNDO), enquanto outras esperavam memória de entrada "
      "(MEMORIA_ENTRADA_LIMITE_MB).";
  return line;
}

}  // namespace zyn::rpc
