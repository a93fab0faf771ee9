// The second stage of start-up: defaults and texts, the line, the local screen, the status line.
#pragma once

void door_second_stage();
