// What the Linux pieces that run programs share: the child's last steps before its exec.
#pragma once

#include <string>
#include <vector>

namespace linux_platform {

// The pointer array execve takes, over texts that outlive it, ended by a null pointer.
std::vector<char*> exec_pointers(const std::vector<std::string>& texts);

// In a forked child, right before its exec: every signal back to its default disposition (the door
// ignores SIGPIPE and catches the termination signals; the signal mask stays as the door has it), and
// every descriptor from 3 up but `error_pipe` closed at the exec, so that none of the door's (the
// caller's socket, the door's files) goes with the program. Only async-signal-safe calls.
void exec_child_reset(int error_pipe);

}  // namespace linux_platform
