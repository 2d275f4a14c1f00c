/*
 * Ties settings keys to command ids and lets the settings rename, hide or rebind those commands.
 * WinvwApplyMenuSettings walks the item table in order, reads one value per key, parses its
 * options and hands text and visibility to the caller's `modify`, while key bindings are changed
 * right here in the table behind WinvwMutableAccelKeys. That table must be filled before the call,
 * since rebinding edits its records in place and adds none. The help contexts are a separate
 * lookup by command id and use none of this state.
 */
#include "afpviewer/winvw_menus.h"

#include <cstdio>
#include <map>

#include "afpviewer/winvw_start_values.h"

namespace {

// The longest keys, such as PRESENTATION, have 12 characters and fill key[13] together with the
// closing zero. The record with the empty key ends the walk, so new items go before it. Order
// matters when two items claim the same key: the later one keeps it.
constexpr WinvwMenuItem kMenuItems[] = {
    {"FILE", 401},         {"EDIT", 402},        {"VIEW", 403},        {"SEARCH", 404},      {"NOTES", 405},
    {"FILENOTES", 406},    {"OPTIONS", 407},     {"HELP", 412},        {"CLOSE", 500},       {"OPENFILE", 501},
    {"FORMDEF", 502},      {"RESGRP", 503},      {"EXPORT", 504},      {"EXPORTP", 505},     {"EXTRACT", 506},
    {"PRTPAGE", 507},      {"PRTSETUP", 508},    {"EXIT", 509},        {"COPY", 520},        {"COPYT", 521},
    {"MOVEHOME", 540},     {"CENTER", 541},      {"VIEWHOME", 542},    {"PRESENTATION", 543}, {"ZOOM", 544},
    {"SCALEFIT", 545},     {"RESETVIEW", 546},   {"SAVEVIEW", 547},    {"GETVIEW", 548},     {"PAPERSIZE", 549},
    {"NAVIGATION", 560},   {"SELECTGROUP", 561}, {"FIND", 562},        {"FINDNEXT", 563},    {"UNDOFIND", 564},
    {"FIRST", 567},        {"LAST", 568},        {"PREVPAGE", 565},    {"NEXTPAGE", 566},    {"GOBACK", 569},
    {"GOFORWARD", 570},    {"ANNOTATE", 580},    {"FIRSTANN", 581},    {"LASTANN", 582},     {"PREVANN", 583},
    {"NEXTANN", 584},      {"HIDENOTES", 571},   {"OPENNOTES", 572},   {"SHOWICONS", 573},   {"NOTESONPAGE", 574},
    {"SAVESET", 600},      {"TOOLBAR", 601},     {"STATUSLINE", 602},  {"ANNOPEN", 603},     {"PREFERENCES", 604},
    {"PAGETOPAGE", 609},   {"VIEWCURRENT", 610}, {"VIEWLASTGOT", 611}, {"VIEWDEFAULT", 612}, {"IMAGEVIEWM", 618},
    {"NORMALIMAGE", 620},  {"LIGHTIMAGE", 622},  {"COLOR", 619},       {"IMAGEYELLOW", 624}, {"IMAGEBLUE", 625},
    {"IMAGERED", 626},     {"IMAGEMAGENTA", 627}, {"IMAGEGREEN", 628}, {"IMAGECYAN", 629},   {"DRAFTIMAGE", 623},
    {"TEXTFIDELITY", 634}, {"TFCHARACTER", 632}, {"TFWORD", 631},      {"TFLINE", 630},      {"TFDRAFT", 633},
    {"ATTRIB", 650},       {"INDEX", 700},       {"MOUSE", 701},       {"KEYBOARD", 702},    {"USINGHELP", 705},
    {"ABOUT", 706},        {"", 0}};

// Texts and key lists are cut to this many characters.
constexpr std::size_t kOptionLimit = 40;

// Clears the command but leaves the record, so the key can still be found by name and given to
// another item.
void unbind(int id) {
  for (WinvwAccelKey* k = WinvwMutableAccelKeys(); k->accelId != 0; ++k)
    if (k->command == id) k->command = 0;
}

// The quoted text after an option letter at `at` (its letter), at most 40
// characters; `at` ends on the closing quote. Nothing without a quote: `at`
// then ends before the next blank.
bool quoted(const std::string& value, std::size_t& at, std::string& out) {
  if (at + 1 < value.size() && value[at + 1] == '\'') {
    // For N'Go' with `at` 0 on the N, start is 2 and the closing quote is found at 4, so "Go" is
    // taken and `at` becomes 4. Without a closing quote the rest of the value is the text.
    const std::size_t start = at + 2;
    std::size_t end = value.find('\'', start);
    if (end == std::string::npos) end = value.size();
    out = value.substr(start, std::min(end - start, kOptionLimit));
    at = end;
    return true;
  }
  const std::size_t blank = value.find(' ', at);
  // Ends one short of the blank because the caller's loop steps on by one.
  at = blank == std::string::npos ? value.size() : blank - 1;
  return false;
}

}  // namespace

const WinvwMenuItem* WinvwMenuItems() { return kMenuItems; }

int WinvwApplyMenuSettings(const std::function<std::string(std::string_view key)>& read,
                           const WinvwMenuModifier& modify, const std::function<void(const std::string&)>& trace) {
  for (const WinvwMenuItem* item = kMenuItems; item->key[0] != '\0'; ++item) {
    const std::string value = read(item->key).substr(0, 255);
    if (value.empty()) continue;
    bool visible = true;
    std::string text, keys;
    for (std::size_t at = 0; at < value.size(); ++at) {
      if (value[at] != '/' && value[at] != '-') continue;
      if (++at >= value.size()) break;
      switch (value[at]) {
        case 'R':
        case 'r': {
          // Hiding an item also frees its keys, but a K option later in the same value can bind
          // keys to the hidden item again.
          visible = false;
          unbind(item->id);
          const std::size_t blank = value.find(' ', at);
          at = blank == std::string::npos ? value.size() : blank;
          break;
        }
        case 'N':
        case 'n': quoted(value, at, text); break;
        case 'K':
        case 'k': {
          // Without a quoted list the present keys stay. With one, the list replaces them and is
          // not added to them.
          if (!quoted(value, at, keys)) break;
          unbind(item->id);
          if (trace) trace("\n    Accelarator " + keys);
          std::size_t start = 0;
          while (true) {
            const std::size_t comma = keys.find(',', start);
            const std::string name = keys.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // Names match exactly: " F6" with its blank is no key.
            for (WinvwAccelKey* k = WinvwMutableAccelKeys(); k->accelId != 0; ++k)
              if (name == k->name) {
                // Overwriting the command takes the key away from the item that had it before.
                k->command = item->id;
                if (trace) {
                  char line[32];
                  std::snprintf(line, sizeof line, "Key: %lx ", static_cast<unsigned long>(k->accelId));
                  trace(line);
                }
                break;
              }
            if (comma == std::string::npos) break;
            start = comma + 1;
          }
          break;
        }
        default: {
          const std::size_t blank = value.find(' ', at);
          // Skipping the whole word keeps a / or - inside an unknown option from starting another
          // one.
          at = blank == std::string::npos ? value.size() : blank;
          break;
        }
      }
    }
    // Runs after the whole value is parsed, so the last N option wins.
    modify(item->id, text, visible);
  }
  return 1;
}

int WinvwHelpContextOfCommand(int id) {
  // Built once, at the first call. Related commands share a context: 610, 611 and 612 all give
  // 20600.
  static const std::map<int, int> contexts = {
      {500, 20010}, {501, 20020}, {502, 20030}, {503, 209},   {504, 20040}, {505, 20050}, {506, 20060},
      {507, 20070}, {508, 20080}, {509, 20090}, {520, 20100}, {521, 20110}, {540, 20320}, {541, 20330},
      {542, 20340}, {543, 20350}, {544, 20360}, {545, 20370}, {546, 20380}, {547, 20390}, {548, 20400},
      {549, 20410}, {560, 20420}, {561, 20460}, {562, 20470}, {563, 20480}, {564, 20490}, {565, 20520},
      {566, 20530}, {567, 20500}, {568, 20510}, {569, 20540}, {570, 20550}, {571, 275},   {572, 276},
      {573, 277},   {574, 278},   {580, 20120}, {581, 20230}, {582, 20240}, {583, 20260}, {584, 20250},
      {591, 20650}, {592, 20650}, {593, 20650}, {594, 299},   {600, 20560}, {601, 20570}, {602, 20580},
      {603, 20640}, {604, 20590}, {610, 20600}, {611, 20600}, {612, 20600}, {409, 20610}, {620, 20610},
      {622, 20610}, {623, 20610}, {410, 20620}, {630, 20620}, {631, 20620}, {632, 20620}, {633, 20620},
      {650, 20630}, {750, 20430}, {751, 20440}, {752, 20480}, {753, 20450}};
  const auto found = contexts.find(id);
  return found != contexts.end() ? found->second : 0;
}
