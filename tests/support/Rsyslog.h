// A real rsyslogd of the test's own, as a collector: started as an ordinary process in the
// foreground with a configuration file in a temporary folder, listening on 127.0.0.1 on a free
// high port (UDP and TCP, octet-counted frames taken) and on a datagram socket in that folder, and
// writing every message of app-name "tarn" to a file of its own, one line each: host name,
// app-name, PRI, MSGID, the input it came through (imudp, imtcp, imuxsock) and the message body,
// tab-separated. The system's syslog service is neither used nor touched.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace tarn::test {

struct TSyslogLine {
  std::string Host, App, Pri, MsgId, Input, Body;
};

class TRsyslog {
 public:
  // The rsyslogd binary, or empty when none is installed.
  static std::string Binary() {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/local/sbin", "/usr/bin"}) {
      const std::string path = std::string(dir) + "/rsyslogd";
      if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
  }

  TRsyslog() : port_(FreePort()) {}
  ~TRsyslog() { Stop(); }
  TRsyslog(const TRsyslog&) = delete;
  TRsyslog& operator=(const TRsyslog&) = delete;

  uint16_t Port() const { return port_; }
  std::string Socket() const { return dir_.File("log.sock"); }
  std::string Output() const { return dir_.File("out.log"); }
  std::string Tcp() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  std::string Udp() const { return "udp:127.0.0.1:" + std::to_string(port_); }
  std::string Unix() const { return "unix:" + Socket(); }

  // Starts the daemon (again, on the same port and file) and waits until its inputs listen.
  // Empty when it runs, else why not.
  std::string Start() {
    if (pid_ > 0) return {};
    std::error_code ignored;
    std::filesystem::remove(Socket(), ignored);
    const std::string d = dir_.Path().string();
    dir_.Write("rsyslog.conf",
               "global(workDirectory=\"" + d +
                   "\" maxMessageSize=\"64k\")\n"
                   "module(load=\"imudp\")\n"
                   "module(load=\"imtcp\")\n"
                   "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
                   "template(name=\"rows\" type=\"list\") {\n"
                   "  property(name=\"hostname\") constant(value=\"\\t\")\n"
                   "  property(name=\"app-name\") constant(value=\"\\t\")\n"
                   "  property(name=\"pri\") constant(value=\"\\t\")\n"
                   "  property(name=\"msgid\") constant(value=\"\\t\")\n"
                   "  property(name=\"inputname\") constant(value=\"\\t\")\n"
                   "  property(name=\"msg\") constant(value=\"\\n\")\n"
                   "}\n"
                   "ruleset(name=\"sensors\") {\n"
                   "  if $app-name == \"tarn\" then action(type=\"omfile\" file=\"" +
                   Output() +
                   "\" template=\"rows\")\n"
                   "}\n"
                   "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" +
                   std::to_string(port_) +
                   "\" ruleset=\"sensors\" rcvbufSize=\"4m\")\n"
                   "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" +
                   std::to_string(port_) +
                   "\" ruleset=\"sensors\")\n"
                   "input(type=\"imuxsock\" socket=\"" +
                   Socket() +
                   "\" useSpecialParser=\"off\" parseHostname=\"on\" ruleset=\"sensors\")\n");
    const std::string binary = Binary();
    std::vector<std::string> argv = {
        binary, "-n", "-f", dir_.File("rsyslog.conf"), "-i", dir_.File("rsyslogd.pid")};
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const std::string log = dir_.File("rsyslogd.out");
    // Forked rather than spawned, so that the daemon ends with the test also when the test
    // crashes: only async-signal-safe calls between fork and exec.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
        ::_exit(127);
      ::execv(binary.c_str(), cargs.data());
      ::_exit(127);
    }
    if (pid_ < 0) {
      pid_ = -1;
      return "cannot start " + binary;
    }
    // Listening once a TCP connection is taken and the socket file is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "rsyslogd ended at its start: " + TTempDir::ReadAll(log);
      }
      if (TcpListening() && std::filesystem::exists(Socket())) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return "rsyslogd did not listen within 20 s: " + TTempDir::ReadAll(log);
  }

  // Ends the daemon (SIGTERM), which first writes out what it took.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Holds the daemon still (SIGSTOP) or lets it go on (SIGCONT): a collector that takes nothing.
  void Pause(bool paused) {
    if (pid_ > 0) ::kill(pid_, paused ? SIGSTOP : SIGCONT);
  }

  std::vector<TSyslogLine> Lines() const {
    std::vector<TSyslogLine> lines;
    const std::string text = TTempDir::ReadAll(Output());
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      if (end == std::string::npos) break;  // a line still being written
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      TSyslogLine l;
      std::string* fields[] = {&l.Host, &l.App, &l.Pri, &l.MsgId, &l.Input, &l.Body};
      size_t at = 0;
      for (size_t i = 0; i < 6; ++i) {
        const size_t tab = i < 5 ? line.find('\t', at) : std::string::npos;
        *fields[i] = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      lines.push_back(std::move(l));
    }
    return lines;
  }

  // Waits (up to 20 s) until at least n lines are in the file, and a little longer for any more
  // that are on their way; the lines then.
  std::vector<TSyslogLine> WaitForLines(size_t n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Lines().size() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Lines();
  }

 private:
  static uint16_t FreePort() {
    // A port the kernel hands out for TCP, free for UDP as well; in the high range.
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof a;
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
      ::close(fd);
      const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
      const bool free = ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(udp);
      if (free && ntohs(a.sin_port) >= 1024) return ntohs(a.sin_port);
    }
    return 0;
  }

  bool TcpListening() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  TTempDir dir_;
  uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace tarn::test
