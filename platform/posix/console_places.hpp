// Where served consoles live: the directory of the node sockets and their names, shared by the door
// that serves its console and the watcher that looks for it.
#pragma once

#include <string>
#include <vector>

namespace linux_platform {

// The program's own name (its file name without the directory), which names its nodes' sockets.
std::string console_door_name();

// "<door>-node<N>.sock".
std::string console_socket_name(const std::string& door_name, int node);

// The directory this user's doors serve their consoles in, made private (mode 0700) when it is not
// there yet: "$XDG_RUNTIME_DIR/portcullis", else "portcullis-<uid>" in $TMPDIR or /tmp. Empty, with the
// reason, when it exists but is not a directory of this user's that nobody else may enter.
std::string console_prepare_directory(std::string& reason);

// The directories a watcher looks in, in order: this user's, and for root every user's (root may watch
// any node). Only those that exist.
std::vector<std::string> console_watch_directories();

}  // namespace linux_platform
