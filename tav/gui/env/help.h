// Help of the end-user client: the program's help book, or the book a DDE
// client named, at a context, at its contents or at a search.
#pragma once

#include <string>

// Help context map for a DDE client's own help file: the mapped id, or -1.
int GuiMapHelpContext(int context);
// Opens help at a context (the DDE client's book when it named one and the
// id is mapped, else the program's), at the contents, or at a search.
void GuiHelpContext(int context);
void GuiHelpContents();
void GuiHelpSearch(const std::string& key);
// The help book a DDE client named; empty for none.
void GuiSetDdeHelpFile(const std::string& path);
