// The sysop's shell key: the command interpreter run with the session suspended, between the
// application's hooks and the texts that tell the caller to wait.
#pragma once

// Runs the interpreter for the sysop ("COMSPEC", else "SHELL", else /bin/sh) and gives both screens
// back afterwards. On a node whose console has no terminal, or when the interpreter cannot run, the
// sysop is told why on the local screen; the caller is not.
void sysop_shell_run();
