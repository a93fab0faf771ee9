// The second stage of start-up: defaults and texts, the line, the local screen, the status line.
#pragma once

void door_second_stage();

// Back to the program-start state: the exit handler goes onto the list again at the next second stage.
void second_stage_reset();
