// Recording double of the library log: every written text, as UTF-8.
#pragma once

#include <string>
#include <vector>

// One entry per writer call, with the line feed the formatting writers add.
std::vector<std::string> LoggedTexts();
// All entries joined.
std::string LoggedText();
void ClearLoggedTexts();
