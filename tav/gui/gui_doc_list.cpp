/*
 * Creates a sunken child panel, then gives it the list font from the client globals and the system
 * window colour.
 */
#include "tav/gui/gui_doc_list.h"

#include <wx/font.h>
#include <wx/settings.h>

#include <cstdlib>

#include "tav/gui/gui_globals.h"

bool CDocList::Create(wxWindow* parent, const wxRect& rect) {
  if (!wxPanel::Create(parent, kGuiDocListId, rect.GetPosition(), rect.GetSize(), wxBORDER_SUNKEN | wxWANTS_CHARS))
    return false;
  const GuiClientGlobals& g = GuiGlobals();
  // The height is in pixels with its sign dropped: -16 gives 16, and 0 falls back to 13.
  wxFont font(wxFontInfo(wxSize(0, std::abs(g.listFontSize) > 0 ? std::abs(g.listFontSize) : 13))
                  .FaceName(wxString::FromUTF8(g.listFontFace))
                  .Bold(g.listFontWeight >= 700)
                  .Italic(g.listFontItalic));
  // If the font can't be made, the panel keeps its default one and creation still succeeds.
  if (font.IsOk()) SetFont(font);
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  return true;
}
