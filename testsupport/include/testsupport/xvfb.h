// A private X server for tests of real windows: Xvfb on a display it picks
// itself, stopped when the object goes; and the close button of a window
// manager, which Xvfb has none of (send_close, library testsupport_x11).
//
//   PrivateXvfb x;
//   if (!x.start()) GTEST_SKIP() << "no Xvfb here";
//   setenv("DISPLAY", x.display().c_str(), 1);
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

class PrivateXvfb {
 public:
  PrivateXvfb() = default;
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;
  ~PrivateXvfb() { stop(); }

  // Starts the server and waits until it takes connections. False when
  // Xvfb (or xdotool, which the tests drive it with) is not installed or the
  // server does not come up.
  bool start(const char* screen = "1024x768x24") {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
      return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The display number and its line feed, once the server is ready. The
    // server writes them in two writes and dies of a closed pipe when the
    // second finds no reader, so read up to the line feed.
    std::string number;
    char c = 0;
    ssize_t n = 0;
    while ((n = read(fds[0], &c, 1)) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (c != '\n' || number.empty()) {
      stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Closes the top-level window (an id as xdotool prints it) as a window
// manager's close button does; false when no display or window answers.
bool send_close(const std::string& window);

// Shell words that print the id of the top-level window with this title once
// it shows, or nothing after about twenty seconds. A search that meets a
// window on its way out makes xdotool fail with a bad window; it is simply
// tried again.
inline std::string x_window_lookup(const std::string& title) {
  return "$(for i in $(seq 200); do w=$(xdotool search --onlyvisible --name '^" + title +
         "$' 2>/dev/null | head -1); [ -n \"$w\" ] && break; sleep 0.1; done; echo \"$w\")";
}

// The id of that window (empty when none showed).
inline std::string x_window_titled(const std::string& title) {
  std::string out;
  if (FILE* p = popen(("echo " + x_window_lookup(title)).c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The folder the real-window tests write their screenshots to
// (build/screenshots), made when missing.
inline std::string screenshots_dir() {
  const std::string d = std::string(MERIDOL_BIN_DIR) + "/../screenshots";
  std::filesystem::create_directories(d);
  return d;
}
