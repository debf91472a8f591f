#pragma once

// A pseudo-terminal whose far end plays a terminal with scripted replies:
// the program side gets a real terminal device (raw mode, TIOCGWINSZ), and
// the test sees every byte the program sent.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace mirvo::testing {

class FakeTerminal {
 public:
  // reply: sent each time a device attributes request ESC [ c arrives;
  // nothing means the terminal stays silent.
  explicit FakeTerminal(std::optional<std::string> reply, winsize size = {25, 80, 0, 0}) : reply_(std::move(reply)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    ioctl(slave_, TIOCSWINSZ, &size);
    reader_ = std::thread([this] { Play(); });
  }

  ~FakeTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  bool Ready() const { return slave_ >= 0; }
  int Device() const { return slave_; }

  // Everything the program wrote so far. A mark written on the program's
  // side now arrives behind all of it (a terminal keeps the order), so once
  // the mark is here, so is the rest; it is taken out again.
  std::string Received() {
    static constexpr std::string_view Mark =
        "\x02"
        "fake-terminal-mark\x03";
    if (write(slave_, Mark.data(), Mark.size()) != static_cast<ssize_t>(Mark.size())) return {};
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto at = received_.find(Mark); at != std::string::npos) {
          received_.erase(at, Mark.size());
          return received_;
        }
      }
      usleep(1000);
    }
    ADD_FAILURE() << "the terminal's mark did not come through within five seconds";
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void Play() {
    std::size_t answered = 0;  // requests answered so far
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::size_t requests = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at = received_.find("\x1b[c"); at != std::string::npos; at = received_.find("\x1b[c", at + 1))
          ++requests;
      }
      for (; reply_ && answered < requests; ++answered) {
        const ssize_t written = write(master_, reply_->data(), reply_->size());
        (void)written;
      }
    }
  }

  std::optional<std::string> reply_;
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread reader_;
};

}  // namespace mirvo::testing
