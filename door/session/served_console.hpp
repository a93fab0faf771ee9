// The sysop's console served to watchers on the same machine, as the command line asks.
#pragma once

// Starts serving the console (unless the command line said `--console none`). A console that cannot
// be served safely is not served, and the sysop is told why in the log; the session goes on.
void door_serve_console();

// Where the sysop's console is drawn, once the caller's line is chosen: on the door's terminal, or
// nowhere (headless) when that terminal is the caller's line or the sysop asked for --console none.
void door_choose_console_target();
