// Where served consoles live: the directories of the node sockets and their names, shared by the door
// that serves its console and the watcher that looks for it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace linux_platform {

// The program's own name (its file name without the directory), which names its nodes' sockets.
std::string console_door_name();

// "<door>-node<N>.sock", the node's own name.
std::string console_socket_name(const std::string& door_name, int node);
// "<door>-node<N>-<pid>.sock", the name a door serves under while another door holds the node's own.
std::string console_spare_socket_name(const std::string& door_name, int node, pid_t pid);

// What a socket's file name says: the door and the node, when it is a node's socket name at all.
struct SocketName {
    std::string door_name;
    int node = 0;
    bool spare = false;  // the name of a door that serves beside another on the node
};
std::optional<SocketName> console_read_socket_name(const std::string& file_name);

// A directory that holds node sockets, and the user whose doors serve there.
struct ConsolePlace {
    std::string path;
    uid_t owner = 0;
};

// Whether `path` is a place of `owner`'s: a real directory (no symbolic link), owned by `owner`, that
// nobody else may enter (no access for group or others). Empty when it is; else why not.
std::string console_place_problem(const std::string& path, uid_t owner);

// The directory this user's doors serve their consoles in, made private (mode 0700) when it is not
// there yet: "$XDG_RUNTIME_DIR/portcullis", else "portcullis-<uid>" in $TMPDIR or /tmp. When that name
// in the temporary directory is taken (another user's, or open to others), a private place of this
// user's beside it ("portcullis-<uid>.XXXXXX", made when none is there yet), with `note` saying why.
// Empty, with the reason, when no place can be had.
std::string console_prepare_directory(std::string& reason, std::string& note);

// The places a watcher looks in, in this order: its own user's ($XDG_RUNTIME_DIR's first, then the
// temporary directory's, then the private ones beside it). For root, `user` names another user whose
// places are looked in instead, and `all` adds every user's places after root's own. Only places that
// are what they claim to be (console_place_problem) are listed.
std::vector<ConsolePlace> console_watch_places(std::optional<uid_t> user, bool all);

}  // namespace linux_platform
