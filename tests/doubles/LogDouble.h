// Recording double of the library log, for tests that read what was logged.
// It replaces the real log in the test programs whose suites include this
// header (they link it ahead of the library); nothing else links it.
#pragma once

#include <string>
#include <vector>

// One entry per writer call as UTF-8, with the line feed the formatting
// writers add; no time stamps or tabs.
std::vector<std::string> LoggedTexts();
// All entries joined.
std::string LoggedText();
void ClearLoggedTexts();
// The nesting that LogIndentIn and LogIndentOut left.
int LoggedIndentLevel();
