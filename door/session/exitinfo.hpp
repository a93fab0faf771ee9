// EXITINFO.BBS: the binary caller record read beside the drop file and written back in place.
#pragma once

#include <cstddef>
#include <cstdint>

void exitinfo_read();
void exitinfo_write_back();

// Length-prefixed texts: String[n] is a length byte and up to n characters.
void pstring_to_text(const uint8_t* field, int max_length, char* text);
void text_to_pstring(const char* text, int max_length, uint8_t* field);

// Back to the program-start state: no EXITINFO.BBS read.
void exitinfo_reset();
