// Values with accented letters and the euro sign in local folder searches:
// the client hands them over in UTF-8, where one letter may be several bytes.
#include <gtest/gtest.h>

#include "tav/cs/local/where_parser.h"

namespace ostrell::test {
namespace {

TEST(AccentedLike, OneUnderscoreStandsForOneAccentedLetter) {
  struct Case {
    const char* pattern;
    const char* text;
    int match;
  } cases[] = {
      {"M_ller", "M\u00fcller", 1},                 // a two-byte letter
      {"M_ller%", "M\u00fcller     ", 1},           // padded to the field's length
      {"_rsted", "\u00d8rsted", 1},                 // at the start
      {"Zo_", "Zo\u00eb", 1},                       // at the end
      {"Zo__", "Zo\u00eb\u20ac", 1},                // a three-byte euro sign after it
      {"%_sted", "\u00d8rsted", 1},                 // after an any-run
      {"M_ller", "Mller", 1},                       // "_" may still take nothing
      {"M_ller", "M\u00fc\u00fcller", 0},           // but never two letters
      {"M__ller", "M\u00fc\u00fcller", 1},
      {"M_ller", "M\xfcller", 1},                   // a single-byte text: one byte
      {"a_", "a\xc3", 1},                           // a cut sequence is one byte
      {"a_b", "a\xc3" "b", 1},                      // a lead byte without its follower
      {"Gon_alves%", "Gon\u00e7alves   ", 1},
      {"Gon_alves%", "Gonzalves", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local::QvrLike_Match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace ostrell::test
