#pragma once

namespace mirvo {

class Keyboard;
class TextScreen;

// A diagnostic page: the 16 text colours and 8 backgrounds, and below them
// a list of the codes (as ReadKeyCode gives them) of the keys pressed, so
// that a terminal's keys and colours can be checked. Alt+X ends it, as it
// ends every page.
void KeyCheckPage(TextScreen& screen, Keyboard& keyboard);

// `mirvo --key-test`: the key check on the real terminal. Returns the exit
// code.
int RunKeyCheck();

}  // namespace mirvo
