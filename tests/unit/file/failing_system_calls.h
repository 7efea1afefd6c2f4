#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace file_service::testing_support {

// System call number -> the error the kernel answers it with, without doing the call.
using FailingCalls = std::map<int, int>;

// Runs `work` in a child process whose kernel answers each listed system call with its error, as a
// network file system reports a delayed write error at close, or an append-only file refuses to be
// cut back; answers the text `work` returned. The failures never reach this process.
inline std::string run_where_calls_fail(const FailingCalls& failing, const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return std::string("<pipe: ") + std::strerror(errno) + ">";
  const pid_t child = ::fork();
  if (child < 0) return std::string("<fork: ") + std::strerror(errno) + ">";
  if (child == 0) {
    ::close(channel[0]);
    std::vector<sock_filter> program = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const auto& [call, error] : failing) {
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
      program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    std::string result;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
      result = std::string("<seccomp: ") + std::strerror(errno) + ">";
    else
      result = work();
    [[maybe_unused]] const auto sent = ::write(channel[1], result.data(), result.size());
    ::_exit(0);  // the descriptors close without a close call, which may be one of the failing ones
  }
  ::close(channel[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<the child process failed>";
  return result;
}

}  // namespace file_service::testing_support
