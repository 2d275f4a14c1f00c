// FAXOPTS: notes the document it got and fills the fax block from
// OSTRELL_EXIT_FAX ("RAttn|RCompany|RFax|SFrom|SCompany|SPhone|SFax|SCoverPage");
// OSTRELL_EXIT_FAX_UNTERMINATED fills RAttn to its last byte.
#include <cstring>

#include "tests/support/exits/exit_fixture.h"

using namespace ostrell::exits;

namespace {

template <size_t N>
void put(char (&to)[N], const std::string& value) {
  // Cuts the value to N - 1 characters and zero-fills up to there; the field's last byte keeps
  // what the caller had in it.
  std::strncpy(to, value.c_str(), N - 1);
}

}  // namespace

OSTRELL_EXIT_ENTRY int FAXOPTS(QvrExitGroup* group, QvrExitDocInfo* doc, QvrExitFaxBlock* fax) {
  record("FAXOPTS|" + describe(group, doc));
  std::string texts = env("OSTRELL_EXIT_FAX");
  std::string parts[8];
  // "A||5" gives parts "A", "" and "5", and the other five stay empty. After a trailing bar, from
  // equals the size, where substr still returns an empty string.
  for (int i = 0, from = 0; i < 8 && from <= static_cast<int>(texts.size()); ++i) {
    size_t bar = texts.find('|', from);
    parts[i] = texts.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    if (bar == std::string::npos) break;
    from = static_cast<int>(bar) + 1;
  }
  put(fax->rAttn, parts[0]);
  put(fax->rCompany, parts[1]);
  put(fax->rFax, parts[2]);
  put(fax->sFrom, parts[3]);
  put(fax->sCompany, parts[4]);
  put(fax->sPhone, parts[5]);
  put(fax->sFax, parts[6]);
  put(fax->sCoverPage, parts[7]);
  // Runs after the puts, since it overwrites RAttn whole, last byte included, leaving no
  // terminator inside the field.
  if (!env("OSTRELL_EXIT_FAX_UNTERMINATED").empty()) std::memset(fax->rAttn, 'A', sizeof fax->rAttn);
  return answer();
}
