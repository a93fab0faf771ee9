// Art shown from bytes already in memory: what door_show_art does once the file is read, for the
// fuzz target that feeds it anything.
#pragma once

#include <cstddef>
#include <string_view>

// Shows `file` (an art file's whole contents) as door_show_art does; returns the bytes of art shown
// (the SAUCE record and everything from the end-of-file mark on left out).
size_t art_show(std::string_view file);
