#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// How a child's standard streams are connected.
enum class ChildStreams {
  Inherit,        // the program's own streams
  CaptureOutput,  // standard output read back; input and error inherited
  Pipes,          // input written from `input` then closed; output and error read and dropped
};

struct ChildExit {
  int status = -1;     // exit status, or -1 when it did not exit normally
  std::string output;  // standard output with ChildStreams::CaptureOutput
};

// Runs a program found on PATH with `arguments` (the first is the program) and waits for it.
// Fails with the system's error text when it cannot be started or fed.
std::expected<ChildExit, std::string> run_child(const std::vector<std::string>& arguments, ChildStreams streams,
                                                std::string_view input = {});

}  // namespace updater
