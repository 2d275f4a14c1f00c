// Help of the end-user client.
#include "tav/gui/env/help.h"

#include "platform/ui/help.h"
#include "tav/gui/env/env.h"

namespace {

std::string gDdeHelpFile;

// Help contexts a DDE client's own help file answers.
constexpr struct {
  // A row moves its range as a block: context 328083 lies 2 above first, so it becomes 329728 + 2
  // = 329730. The mapped ranges follow one another without overlap, five ids each.
  int first, last, mapped;
} kHelpMap[] = {{328081, 328085, 329728}, {328076, 328080, 329733}, {98840, 98844, 329738}};

}  // namespace

int GuiMapHelpContext(int context) {
  for (const auto& row : kHelpMap)
    if (context >= row.first && context <= row.last) return row.mapped + (context - row.first);
  return -1;
}

void GuiSetDdeHelpFile(const std::string& path) { gDdeHelpFile = path; }

void GuiHelpContext(int context) {
  // The result is -1 when no book was named or when no row holds the context. Both cases open the
  // program's own book with the unmapped context.
  int mapped = gDdeHelpFile.empty() ? -1 : GuiMapHelpContext(context);
  if (mapped >= 0)
    ostrell::ui::showHelp(gDdeHelpFile, ostrell::ui::HelpRequest::kContext, mapped);
  else
    ostrell::ui::showHelp(GuiEnv().applicationHelpPath, ostrell::ui::HelpRequest::kContext, context);
}

void GuiHelpContents() { ostrell::ui::showHelp(GuiEnv().applicationHelpPath, ostrell::ui::HelpRequest::kContents); }

void GuiHelpSearch(const std::string& key) {
  ostrell::ui::showHelp(GuiEnv().applicationHelpPath, ostrell::ui::HelpRequest::kSearch, 0, key);
}
