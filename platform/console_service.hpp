// The sysop's console served to watchers on the same machine, and the watcher's side: attaching to a
// running node's console and listing the running nodes.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What a listing of the running nodes shows about this session, asked for when a listing asks.
struct ConsoleDescription {
    std::string caller;
    int minutes_left = 0;
    int32_t seconds_in = 0;  // how long the caller has been in the door
};
using ConsoleDescriber = ConsoleDescription (*)();

// Serves the console of this node to watchers: on the socket at `path`, or, when it is empty, on the
// node's socket in the default place (under a name of its own when another door holds the node's).
// Nothing is served when that cannot be done safely; the reason is then returned (empty on success).
// `note` tells, for the log, where the console is served when that is not the usual place and why.
// Served until the program ends; the socket is removed then.
std::string console_serve(int node, const std::string& path, ConsoleDescriber describer, std::string& note);

// Watches a running node's console on the terminal of standard input and output until the sysop
// detaches or the door ends: `target` is a node number, a socket's path, or empty for the one node
// running. `user`, for root, names the user whose doors are looked for (empty: root's own). Returns the
// program's exit code.
int console_attach(const std::string& target, const std::string& user);

// Writes the running nodes (node, door, user, caller, minutes left, time in, socket) to standard
// output: this user's, and for root with `all` every user's. Returns the program's exit code.
int console_list_nodes(bool all);

}  // namespace platform
