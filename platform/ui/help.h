// Help books: the program's HTML help book (or another one a caller names)
// opened at its contents, at a context number of its [MAP], or at a search.
#pragma once

#include <functional>
#include <string>

namespace ostrell::ui {

enum class HelpRequest { kContents, kContext, kSearch };

// Opens the book; false when it cannot be read.
bool showHelp(const std::string& book, HelpRequest request, int context = 0, const std::string& key = {});

// Tests see the requests instead of a help window; an empty function brings
// the help window back.
using HelpShower = std::function<bool(const std::string& book, HelpRequest request, int context, const std::string& key)>;
void setHelpShower(HelpShower shower);

}  // namespace ostrell::ui
