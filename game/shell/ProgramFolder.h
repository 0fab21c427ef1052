// The program's folder, where "Game.ini", saves, fonts and downloads live:
// the folder of the program file as the platform names it, with "/"
// separators and a trailing "/".
#pragma once

#include <string>

std::u16string GetExeFolderWide();
// The same folder as UTF-8.
std::string GetExeFolder();
