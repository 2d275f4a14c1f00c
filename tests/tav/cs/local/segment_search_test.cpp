// The segment index search against a brute-force evaluation of the same
// conditions over the same rows, and the cases the search must get right on
// its own: padding, equal keys at a bound, quotes inside values, 64-bit
// fields, OR, LIKE and malformed texts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <cstring>
#include <iterator>

#include "tests/tav/cs/local/segment_fixture.h"

namespace ostrell::test {
namespace {

// Generates rows and condition trees, writes the trees as WHERE text, and checks the rows the
// segment search returns against a direct evaluation. A Node tree feeds both sides: render turns
// it into text for the engine, while holds applies the tree itself to the stored values, so a
// parsing mistake cannot cancel out. Rows are known by their position in rows_, which is also the
// number a hit carries. The later tests use fixed texts on small segments, where the expected rows
// can be worked out by hand, and drive the hit-by-hit calls directly.
constexpr size_t kNameLength = 6;

// Positions matter here: the tests address fields by index, from 0 for name to 4 for day, and
// holds uses the same index into the row. Only name is text, so LIKE is generated for that field
// alone.
std::vector<FieldDef> searchFields() {
  return {{"name", 'S', kNameLength}, {"amount", 'I'}, {"big", 'B'}, {"price", 'D'}, {"day", 'N', 0, 0x04}};
}

// ---- The brute-force side ----------------------------------------------

struct Cond {
  // Index into the field definitions and into the row's values alike.
  int field = 0;
  std::string op;  // "=", "<>", "<", "<=", ">", ">=", "BETWEEN", "NOT BETWEEN", "IN", "NOT IN", "LIKE", "NOT LIKE"
  // The operator fixes the count: two for BETWEEN and NOT BETWEEN, one or more for IN and NOT IN,
  // one otherwise. holds and render index into this without checking the size.
  std::vector<CellValue> values;
};

// A Leaf uses cond and ignores kids; And and Or use kids and ignore cond. randomTree gives a
// joined node two or three kids, which render needs, since an empty pair of parentheses is a
// refused text.
struct Node {
  enum class Kind { Leaf, And, Or } kind = Kind::Leaf;
  Cond cond;
  std::vector<Node> kids;
};

// Gives a text the form a stored name has: "ab" becomes "ab" with four blanks, "abcdefgh" is cut
// to "abcdef".
std::string padded(const std::string& s) {
  std::string t = s.substr(0, kNameLength);
  t.resize(kNameLength, ' ');
  return t;
}

// The LIKE matcher as the backtracking walk over pattern elements: a literal
// must equal the next character, a run of n "_" or "?" takes 0 to n
// characters, "%" or "*" (with the wildcards next to it) any number.
struct LikeElement {
  char kind;  // 'L' literal, 'S' short run, 'A' any run
  char c;
  // Set for 'S' alone, where likeWalk takes it as the most characters the run may consume.
  size_t n;
};

// Splits a pattern so that neighbouring wildcards become one element: "a__c" gives literal a, a
// short run of 2, literal c, while "_%x" gives an any run and literal x.
std::vector<LikeElement> likeElements(const std::string& pattern) {
  std::vector<LikeElement> out;
  auto wild = [](char c) { return c == '%' || c == '*'; };
  auto one = [](char c) { return c == '_' || c == '?'; };
  for (size_t i = 0; i < pattern.size();) {
    if (wild(pattern[i]) || one(pattern[i])) {
      size_t j = i;
      while (j < pattern.size() && one(pattern[j])) ++j;
      // A run that touches "%" or "*" absorbs the single wildcards on both sides. Their count can
      // be dropped because each of them may take no character, so "a%%_" is just literal a and an
      // any run.
      if (j < pattern.size() && wild(pattern[j])) {
        while (j < pattern.size() && (wild(pattern[j]) || one(pattern[j]))) ++j;
        out.push_back({'A', 0, 0});
      } else {
        // j - i is at least 1 here: had the run begun with "%" or "*", the branch above would have
        // taken it.
        out.push_back({'S', 0, j - i});
      }
      i = j;
      continue;
    }
    out.push_back({'L', pattern[i++], 0});
  }
  return out;
}

// Tells whether the elements from i on match the text from p to its end. It tries each split in
// turn, so its cost grows steeply with the number of wildcard runs; the generated patterns and
// six-character texts keep that small.
bool likeWalk(const std::vector<LikeElement>& e, size_t i, const std::string& t, size_t p) {
  // With the pattern used up the text must be used up too, which is why "abc" does not match "abc
  // " with a blank behind it.
  if (i == e.size()) return p == t.size();
  switch (e[i].kind) {
    case 'L': return p < t.size() && t[p] == e[i].c && likeWalk(e, i + 1, t, p + 1);
    case 'S':
      // k starts at 0, so "a_c" matches "ac"; the second bound keeps p + k within the text.
      for (size_t k = 0; k <= e[i].n && p + k <= t.size(); ++k) {
        if (likeWalk(e, i + 1, t, p + k)) return true;
      }
      return false;
    default:
      // q may reach t.size(), so the run can take the whole rest or, at the end, nothing: "a%"
      // matches "a".
      for (size_t q = p; q <= t.size(); ++q) {
        if (likeWalk(e, i + 1, t, q)) return true;
      }
      return false;
  }
}

bool likeOracle(const std::string& pattern, const std::string& text) {
  return likeWalk(likeElements(pattern), 0, text, 0);
}

// O'B becomes O''B, the form in which a quote can stand inside a quoted value.
std::string doubleQuotes(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

// -1, 0, 1 of the stored value against a condition's value.
int compare(const FieldDef& f, const CellValue& stored, const CellValue& v) {
  switch (f.type) {
    case 'S': {
      // The stored text holds its field's length; a longer value is compared
      // whole, the stored text as if blanks followed it.
      const std::string s = padded(stored.text);
      // A value of more than six characters stays whole, so "abcdefgh" is compared with all eight.
      // Cutting it would make it equal to a stored "abcdef".
      const std::string t = v.text.size() > s.size() ? v.text : padded(v.text);
      const std::string longer = s + std::string(t.size() - s.size(), ' ');
      // Both sides have the same length now. Stored "abcdef" against "abcdefgh" compares "abcdef"
      // and two blanks with "abcdefgh", and the blank sorts below "g", so the stored text comes
      // first.
      int c = longer.compare(t);
      // string::compare promises just a sign, so the result is brought to -1, 0 or 1.
      return c < 0 ? -1 : c > 0;
    }
    // -0.0 and 0.0 count as equal, so a condition on one expects rows holding the other. A NaN
    // would also come out as equal; kPrices contains none.
    case 'D': return stored.floating < v.floating ? -1 : stored.floating > v.floating;
    // The three integer types are compared in 64 bits, so a query value of 5 * 2^32 lies above
    // each stored amount instead of being cut to the field's width.
    default: return stored.integer < v.integer ? -1 : stored.integer > v.integer;
  }
}

// Evaluates the tree on one row by recursion, with no index and no ordering of conditions, so its
// answer depends on nothing but the values.
bool holds(const std::vector<FieldDef>& defs, const RowValues& row, const Node& n) {
  if (n.kind == Node::Kind::And) {
    return std::all_of(n.kids.begin(), n.kids.end(), [&](const Node& k) { return holds(defs, row, k); });
  }
  if (n.kind == Node::Kind::Or) {
    return std::any_of(n.kids.begin(), n.kids.end(), [&](const Node& k) { return holds(defs, row, k); });
  }
  const Cond& c = n.cond;
  const FieldDef& f = defs[static_cast<size_t>(c.field)];
  const CellValue& v = row[static_cast<size_t>(c.field)];
  auto cmp = [&](size_t i) { return compare(f, v, c.values[i]); };
  if (c.op == "=") return cmp(0) == 0;
  if (c.op == "<>") return cmp(0) != 0;
  if (c.op == "<") return cmp(0) < 0;
  if (c.op == "<=") return cmp(0) <= 0;
  if (c.op == ">") return cmp(0) > 0;
  if (c.op == ">=") return cmp(0) >= 0;
  // Both ends belong to the range. Reversed bounds such as 4 and -2 leave BETWEEN without rows and
  // NOT BETWEEN with all of them, because the negation applies to the whole range test.
  if (c.op == "BETWEEN" || c.op == "NOT BETWEEN") return (cmp(0) >= 0 && cmp(1) <= 0) == (c.op == "BETWEEN");
  if (c.op == "IN" || c.op == "NOT IN") {
    bool in = false;
    for (size_t i = 0; i < c.values.size(); ++i) in = in || cmp(i) == 0;
    // NOT IN is the exact complement: it holds when no listed value equals the stored one.
    return in == (c.op == "IN");
  }
  // LIKE and NOT LIKE, on the stored text with its blanks.
  const bool like = likeOracle(c.values[0].text, padded(v.text));
  // Whatever reaches this point and is not LIKE is taken as NOT LIKE, so an operator added to kOps
  // needs its own branch above. The blanks count: a stored "ab" fails LIKE 'ab' but matches 'ab%'.
  return like == (c.op == "LIKE");
}

// ---- Texts as the folder search writes them ------------------------------

std::string literal(const FieldDef& f, const CellValue& v) {
  if (f.type == 'S') {
    return "'" + doubleQuotes(v.text) + "'";
  }
  if (f.type == 'D') {
    char buf[64];
    // Seventeen significant digits bring a double back to the same value when it is read, so an
    // equality on price tests the search and not the rounding of the text.
    std::snprintf(buf, sizeof buf, "%.17g", v.floating);
    return buf;
  }
  return std::to_string(v.integer);
}

// Writes the tree as condition text. The draws from rng vary the letter case of names and the
// extra parentheses, neither of which changes the meaning, so expected can work from the tree
// alone.
std::string render(const std::vector<FieldDef>& defs, const Node& n, std::mt19937& rng) {
  if (n.kind != Node::Kind::Leaf) {
    // A joined node is put in parentheses each time, so generated texts do not rely on AND binding
    // closer than OR; OrUnitesAndParenthesesGroup checks that rule with fixed texts.
    std::string out = " ( ";
    for (size_t i = 0; i < n.kids.size(); ++i) {
      if (i > 0) out += n.kind == Node::Kind::And ? " AND " : " OR ";
      out += render(defs, n.kids[i], rng);
    }
    return out + " ) ";
  }
  const Cond& c = n.cond;
  const FieldDef& f = defs[static_cast<size_t>(c.field)];
  std::string name = f.name;
  if (rng() % 2) std::transform(name.begin(), name.end(), name.begin(), ::toupper);  // names ignore case
  std::string out = name + " " + c.op + " ";
  if (c.op == "IN" || c.op == "NOT IN") {
    out += "( ";
    for (size_t i = 0; i < c.values.size(); ++i) out += (i > 0 ? " , " : "") + literal(f, c.values[i]);
    out += " )";
  } else if (c.op.find("BETWEEN") != std::string::npos) {
    // This AND belongs to BETWEEN and separates its two bounds; the parser has to tell it from the
    // AND that joins conditions.
    out += literal(f, c.values[0]) + " AND " + literal(f, c.values[1]);
  } else if (c.op.find("LIKE") != std::string::npos) {
    out += "'" + doubleQuotes(c.values[0].text) + "'";
  } else {
    out += literal(f, c.values[0]);
  }
  return rng() % 2 ? "( " + out + " )" : out;
}

// ---- Generated data ----------------------------------------------------

const std::vector<std::string> kNames = {"", "a", "ab", "abc", "b", "ba", "O'B", "zz", "abcdef", "abcdefgh", "a c", "B", "Bx"};
// Chosen so that lost high bits show: 1 and 2^33 + 1 agree in their low 32 bits. The largest entry
// is one below the limit because randomValue may add 1 to it.
const std::vector<int64_t> kBigs = {-(int64_t{1} << 40), -1, 0, 1, int64_t{1} << 33, (int64_t{1} << 33) + 1,
                                    int64_t{1} << 40, std::numeric_limits<int64_t>::max() - 1};
// All of these, and their sums with 0.5, are exact in binary, so equality on them is meaningful.
// The two zeros differ in sign but must be found together.
const std::vector<double> kPrices = {-1.5, -0.0, 0.0, 2.25, 1e10, 3.0};

// Draws a value of the field's type. With forQuery set it sometimes leaves the stored set, so
// conditions also ask for values that lie between or beyond the stored ones.
CellValue randomValue(const FieldDef& f, std::mt19937& rng, bool forQuery) {
  CellValue v;
  switch (f.type) {
    case 'S': v.text = kNames[rng() % kNames.size()]; break;
    // One query in four asks for the next integer, for example 2 where 1 is stored, so bounds also
    // fall where no key is.
    case 'B': v.integer = kBigs[rng() % kBigs.size()] + (forQuery && rng() % 4 == 0 ? 1 : 0); break;
    case 'D': v.floating = kPrices[rng() % kPrices.size()] + (forQuery && rng() % 4 == 0 ? 0.5 : 0); break;
    case 'I':
      // The cast comes before the subtraction because rng() is unsigned: a draw of 0 must give -5
      // and not a huge positive number. The range is -5 to 5.
      v.integer = static_cast<int64_t>(rng() % 11) - 5;
      // Past what the field holds: never wraps around.
      if (forQuery && rng() % 10 == 0) v.integer = rng() % 2 ? int64_t{5} << 32 : -(int64_t{5} << 32);
      break;
    case 'N':
      v.integer = rng() % 10;
      // Far outside the stored 0 to 9, so a bound can lie past either end: day < 70000 must keep
      // each row and day < -70000 none.
      if (forQuery && rng() % 10 == 0) v.integer = rng() % 2 ? 70000 : -70000;
      break;
  }
  return v;
}

// Builds one to five random characters, literals and wildcards mixed, with both spellings of each
// wildcard, a quote and a blank among them.
std::string randomPattern(std::mt19937& rng) {
  static const char kPieces[] = "abBO' c%*_?";
  std::string p;
  const int n = 1 + static_cast<int>(rng() % 5);
  // sizeof counts the terminating zero of kPieces; the - 1 keeps it from being drawn.
  for (int i = 0; i < n; ++i) p += kPieces[rng() % (sizeof kPieces - 1)];
  // A lone "%" becomes "%a". Longer runs such as "%%" pass unchanged, and the bare forms are
  // covered by fixed texts in UnknownNamesAndOperatorsMatchNothingUnlessNegated.
  if (p == "%" || p == "*") p += "a";
  return p;
}

Node randomLeaf(const std::vector<FieldDef>& defs, std::mt19937& rng) {
  static const char* kOps[] = {"=", "<>", "<", "<=", ">", ">=", "BETWEEN", "NOT BETWEEN", "IN", "NOT IN", "LIKE", "NOT LIKE"};
  Node n;
  n.cond.field = static_cast<int>(rng() % defs.size());
  const FieldDef& f = defs[static_cast<size_t>(n.cond.field)];
  // Fields that are not text draw from the first ten entries, so the two LIKE operators must stay
  // last in kOps.
  n.cond.op = kOps[rng() % (f.type == 'S' ? 12 : 10)];
  if (n.cond.op.find("LIKE") != std::string::npos) {
    n.cond.values.push_back({randomPattern(rng)});
  } else {
    // Yields two values for the BETWEEN forms, one to four for the IN forms and one for the plain
    // comparisons.
    const size_t count = n.cond.op.find("IN") == std::string::npos || n.cond.op.find("BETWEEN") != std::string::npos
                             ? (n.cond.op.find("BETWEEN") != std::string::npos ? 2 : 1)
                             : 1 + rng() % 4;
    for (size_t i = 0; i < count; ++i) n.cond.values.push_back(randomValue(f, rng, true));
  }
  return n;
}

// Builds a tree at most depth levels above its leaves. Before depth runs out, one draw in three
// ends a branch early; with two or three kids per node, depth 3 gives at most 27 conditions.
Node randomTree(const std::vector<FieldDef>& defs, std::mt19937& rng, int depth) {
  if (depth == 0 || rng() % 3 == 0) return randomLeaf(defs, rng);
  Node n;
  n.kind = rng() % 2 ? Node::Kind::And : Node::Kind::Or;
  const int kids = 2 + static_cast<int>(rng() % 2);
  for (int i = 0; i < kids; ++i) n.kids.push_back(randomTree(defs, rng, depth - 1));
  return n;
}

class SegmentSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_ = std::make_unique<SegmentFixture>(searchFields());
    // The seed is fixed, so the rows are the same in each run and a failing text can be repeated.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 2000; ++i) {
      RowValues r;
      for (const FieldDef& f : fx_->defs_) r.push_back(randomValue(f, rng, false));
      rows_.push_back(std::move(r));
    }
    // Two loads, so the search also runs over rows appended later.
    std::vector<RowValues> firstPart(rows_.begin(), rows_.begin() + 1500);
    std::vector<RowValues> secondPart(rows_.begin() + 1500, rows_.end());
    // A fatal failure in SetUp makes the framework skip the test body, so the tests may rely on an
    // open segment.
    ASSERT_EQ(fx_->load(firstPart), 0);
    // The appended rows continue the numbering at 1500; expected relies on this when it answers
    // with positions in rows_.
    ASSERT_EQ(fx_->load(secondPart, true), 0);
    ASSERT_EQ(fx_->open(), 0);
  }

  // Returns matching row numbers in ascending order. The tests compare whole vectors, so the
  // search must also deliver its hits in row order and without repeats.
  std::vector<int64_t> expected(const Node& n) const {
    std::vector<int64_t> out;
    for (size_t r = 0; r < rows_.size(); ++r) {
      if (holds(fx_->defs_, rows_[r], n)) out.push_back(static_cast<int64_t>(r));
    }
    return out;
  }
  std::vector<int64_t> where(const Node& n) const { return expected(n); }
  Node leaf(int field, std::string op, std::vector<CellValue> values) const {
    Node n;
    n.cond = {field, std::move(op), std::move(values)};
    return n;
  }

  std::unique_ptr<SegmentFixture> fx_;
  // The loaded rows in load order, where the position is the row number.
  std::vector<RowValues> rows_;
};

TEST_F(SegmentSearchTest, EveryOperatorAndFieldTypeAgreesWithTheBruteForceEvaluation) {
  std::mt19937 rng(7);
  // Each operator on each field, alone.
  for (int field = 0; field < 5; ++field) {
    for (int i = 0; i < 40; ++i) {
      // randomLeaf picks a field of its own, which the next line overrides so that each field gets
      // its turn.
      Node n = randomLeaf(fx_->defs_, rng);
      n.cond.field = field;
      if (field != 0 && n.cond.op.find("LIKE") != std::string::npos) continue;
      // The values were drawn for the field randomLeaf chose and may be of the wrong type, so they
      // are drawn again. Their count stays, since it belongs to the operator; a LIKE keeps its
      // pattern.
      if (n.cond.op.find("LIKE") == std::string::npos) {
        for (CellValue& v : n.cond.values) v = randomValue(fx_->defs_[static_cast<size_t>(field)], rng, true);
      }
      const std::string text = "WHERE " + render(fx_->defs_, n, rng);
      auto got = fx_->search(text);
      // A refused text gives an empty result, so this must hold before got is dereferenced.
      ASSERT_TRUE(got) << text;
      ASSERT_EQ(*got, expected(n)) << text;
    }
  }
  // Conditions joined by AND and OR, nested.
  for (int i = 0; i < 250; ++i) {
    Node n = randomTree(fx_->defs_, rng, 3);
    const std::string text = "WHERE " + render(fx_->defs_, n, rng);
    auto got = fx_->search(text);
    ASSERT_TRUE(got) << text;
    ASSERT_EQ(*got, expected(n)) << text;
  }
}

// A keyed-file library without the entry that hears of reads to come is
// searched all the same, with the same rows; so is one that has it, over
// walks longer than what it is told of at once.
TEST_F(SegmentSearchTest, ALibraryWithoutReadHintsFindsTheSameRows) {
  // Without the entry both passes below would run unhinted and the comparison would show nothing.
  ASSERT_NE(fx_->kf_.hintRecords, nullptr);
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, std::vector<int64_t>>> queries;
  for (int i = 0; i < 40; ++i) {
    Node n = randomTree(fx_->defs_, rng, 2);
    // Text and rows are fixed before the loop because render draws from rng; both passes then face
    // identical queries.
    queries.emplace_back("WHERE " + render(fx_->defs_, n, rng), expected(n));
  }
  // Every row: a walk of many batches, to the last row.
  std::vector<int64_t> all(rows_.size());
  std::iota(all.begin(), all.end(), 0);
  // The bound is the lowest 32-bit integer and the stored amounts run from -5 to 5, so no row
  // falls out.
  queries.emplace_back("WHERE amount >= -2147483648", all);
  const QvrKfHintRecordsFn hint = fx_->kf_.hintRecords;
  for (QvrKfHintRecordsFn entry : {hint, QvrKfHintRecordsFn{nullptr}}) {
    fx_->kf_.hintRecords = entry;
    for (const auto& [text, rows] : queries) {
      auto got = fx_->search(text);
      ASSERT_TRUE(got) << text;
      ASSERT_EQ(*got, rows) << text << (entry != nullptr ? " (hinted)" : " (without hints)");
    }
  }
  fx_->kf_.hintRecords = hint;
}

TEST_F(SegmentSearchTest, BoundsSplitEqualKeysExactly) {
  const std::vector<int64_t> ge = *fx_->search("amount >= 3");
  const std::vector<int64_t> gt = *fx_->search("amount > 3");
  const std::vector<int64_t> eq = *fx_->search("amount = 3");
  ASSERT_GT(eq.size(), 100u);  // many rows share the value
  std::vector<int64_t> diff;
  // set_difference needs sorted input, which the row order of the results provides. Taking the
  // rows above 3 from those at or above 3 must leave exactly the rows equal to 3.
  std::set_difference(ge.begin(), ge.end(), gt.begin(), gt.end(), std::back_inserter(diff));
  EXPECT_EQ(diff, eq);
  // The same split at an upper bound, checked by count.
  EXPECT_EQ(fx_->search("amount <= 3")->size() - fx_->search("amount < 3")->size(), eq.size());
  EXPECT_EQ(*fx_->search("amount BETWEEN 3 AND 3"), eq);
  EXPECT_EQ(*fx_->search("amount BETWEEN 4 AND -2"), std::vector<int64_t>{});
  EXPECT_EQ(*fx_->search("day BETWEEN 9 AND 3"), std::vector<int64_t>{});
  // An empty text, or one of blanks after WHERE, gives every row in row order.
  std::vector<int64_t> all(rows_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int64_t>(i);
  EXPECT_EQ(*fx_->search(""), all);
  EXPECT_EQ(*fx_->search("WHERE " + std::string(80, ' ')), all);
}

TEST_F(SegmentSearchTest, OrUnitesAndParenthesesGroup) {
  const auto one = *fx_->search("amount = 1");
  const auto two = *fx_->search("amount = 2");
  std::vector<int64_t> both;
  // No row has two amounts, so merging the two sorted lists is their union without repeats.
  std::merge(one.begin(), one.end(), two.begin(), two.end(), std::back_inserter(both));
  EXPECT_EQ(*fx_->search("amount = 1 OR amount = 2"), both);
  // AND binds closer than OR; parentheses change that.
  EXPECT_EQ(*fx_->search("day = 1 AND amount = 1 OR amount = 2"),
            where(Node{Node::Kind::Or, {}, {Node{Node::Kind::And, {}, {leaf(4, "=", {{"", 1}}), leaf(1, "=", {{"", 1}})}},
                                             leaf(1, "=", {{"", 2}})}}));
  // A row with day 5 and amount 2 satisfies the text above through its second half but not this
  // one, where day = 1 applies to both amounts.
  EXPECT_EQ(*fx_->search("day = 1 AND ( amount = 1 OR amount = 2 )"),
            where(Node{Node::Kind::And, {}, {leaf(4, "=", {{"", 1}}), Node{Node::Kind::Or, {}, {leaf(1, "=", {{"", 1}}), leaf(1, "=", {{"", 2}})}}}}));
}

TEST_F(SegmentSearchTest, QuotesInsideAValueAreTheValue) {
  const auto ob = *fx_->search("name = 'O''B'");
  EXPECT_EQ(ob, where(leaf(0, "=", {{"O'B"}})));
  // Keeps the comparison above from passing on two empty lists.
  EXPECT_FALSE(ob.empty());
  // A value that looks like more conditions stays one value: it matches no name.
  EXPECT_EQ(*fx_->search("name = 'x'' OR name <> ''zz'"), std::vector<int64_t>{});
  // Were the doubled quotes taken as the end of the value, the name <> condition would let rows
  // through; read as one value the text equals no name.
  EXPECT_EQ(*fx_->search("name = 'x'' OR name <> ''zz' AND amount = 1"), std::vector<int64_t>{});
  // O'B is the one generated name that starts with O and a quote, so the pattern must find the
  // same rows as the equality.
  EXPECT_EQ(*fx_->search("name LIKE 'O''%'"), ob);
}

TEST_F(SegmentSearchTest, SixtyFourBitValuesKeepEveryBit) {
  // 8589934593, whose low 32 bits are 1, so a search that cut the value would mix these rows with
  // those holding 1.
  const int64_t v = (int64_t{1} << 33) + 1;
  const auto got = *fx_->search("big = " + std::to_string(v));
  EXPECT_EQ(got, where(leaf(2, "=", {{"", v}})));
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(*fx_->search("big = 1"), where(leaf(2, "=", {{"", 1}})));  // 2^33 + 1 is not 1
  QvrDocRecord* hit = fx_->firstHit("big = " + std::to_string(v));
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->values[2].b, v);
  EXPECT_STREQ(hit->docText, "SEG1");
  // The record from firstHit belongs to the test and is released with the group that describes its
  // values.
  QvrXdr_FreeHitRecord(&fx_->group_, &hit);
}

TEST_F(SegmentSearchTest, UnknownNamesAndOperatorsMatchNothingUnlessNegated) {
  std::vector<int64_t> all(rows_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int64_t>(i);
  EXPECT_EQ(*fx_->search("nosuch = 1"), std::vector<int64_t>{});
  // An unknown name makes the condition false, and the negated operator turns that into true for
  // each row.
  EXPECT_EQ(*fx_->search("nosuch <> 1"), all);
  EXPECT_EQ(*fx_->search("amount ~ 1"), std::vector<int64_t>{});
  EXPECT_EQ(*fx_->search("amount NOT ~ 1"), all);
  EXPECT_EQ(*fx_->search("amount like 1"), std::vector<int64_t>{});  // operator words keep their case
  EXPECT_EQ(*fx_->search("amount LIKE '1%'"), std::vector<int64_t>{});  // numbers hold no text
  EXPECT_EQ(*fx_->search("name LIKE '%'"), all);
  EXPECT_EQ(*fx_->search("name NOT LIKE '*'"), std::vector<int64_t>{});
}

TEST_F(SegmentSearchTest, MalformedTextsAreRefused) {
  // The list covers a missing value, an open quote, unbalanced parentheses, two conditions without
  // a joiner, a list without its parentheses, a BETWEEN without AND, a joiner with nothing on one
  // side, a bare name and an empty group.
  for (const char* text : {"name =", "name = 'abc", "( amount = 1", "amount = 1 )", "amount = 1 foo = 2",
                           "amount IN ( 1 , 2", "amount IN 1", "amount BETWEEN 1 3", "AND amount = 1",
                           "amount = 1 AND", "amount", "amount = 1 OR ( )"}) {
    EXPECT_FALSE(fx_->search(text)) << text;
  }
  // A restriction joined to a text may bring its own WHERE.
  EXPECT_EQ(fx_->search("WHERE amount = 1 AND WHERE ( amount = 1 )"), fx_->search("amount = 1"));
}

TEST_F(SegmentSearchTest, ACancelStopsTheSearch) {
  // The yield hook is a plain function pointer, so the lambda cannot capture; what it needs has to
  // be static.
  static std::atomic<int>* flag = nullptr;
  static int calls = 0;
  flag = &fx_->cancel_;
  // The static outlives the test, so the count is reset in case the test runs again in the same
  // process.
  calls = 0;
  fx_->env_.yield = [] {
    if (++calls == 20) flag->store(1);
    return 0;
  };
  // Ten of the eleven stored amounts satisfy this, so plenty of rows remain when the cancel
  // arrives.
  auto expr = local::QvrSeg_ParseWhere(*fx_->segment, "amount > -5");
  QvrDocRecord* hit = nullptr;
  // A cancelled search answers 0 and leaves hit null, just as one without hits does.
  EXPECT_EQ(local::QvrSeg_Search(fx_->env_, *fx_->segment, fx_->search_, *expr, &fx_->group_, &hit, true), 0);
  EXPECT_EQ(hit, nullptr);
  // The flag is noticed straight after the call that set it: a further yield would make the count
  // 21.
  EXPECT_EQ(calls, 20);
  fx_->env_.yield = nullptr;
}

TEST(SegmentSearchEdges, TextValuesAndPatternsMeetTheirBlanks) {
  // The same words go into fields of different lengths, so what changes from check to check is the
  // number of blanks behind them.
  SegmentFixture fx({{"name", 'S', 10}, {"code", 'S', 3}, {"tag", 'S', 4}, {"wide", 'S', 5}});
  ASSERT_EQ(fx.load({{{"abc"}, {"abc"}, {"x"}, {"abc"}},
                     {{"ac"}, {"ac"}, {"yy"}, {"Bob"}},
                     {{"abcd"}, {"abd"}, {"xyy"}, {"bob"}},
                     {{"Bert"}, {"Bxx"}, {"x y"}, {"B"}}}),
            0);
  ASSERT_EQ(fx.open(), 0);
  using V = std::vector<int64_t>;
  EXPECT_EQ(*fx.search("name = 'abc'"), V{0});  // stored with seven blanks
  EXPECT_EQ(*fx.search("name LIKE 'a_c%'"), (V{0, 1, 2}));  // "_" may take no character
  EXPECT_EQ(*fx.search("code LIKE 'abc'"), V{0});  // fills the field
  EXPECT_EQ(*fx.search("wide LIKE 'abc'"), V{});   // two blanks follow it
  EXPECT_EQ(*fx.search("wide LIKE 'abc  '"), V{0});
  // IN compares whole padded values: "xyy" and "x y" begin with x but equal neither entry.
  EXPECT_EQ(*fx.search("tag IN ( 'x' , 'yy' )"), (V{0, 1}));
  // The names in rows 0 and 2 contain a small b; Bert has a capital one. Their wide values "abc"
  // and "bob" do not start with a capital B, so both rows stay.
  EXPECT_EQ(*fx.search("name LIKE '%b%' AND wide NOT LIKE 'B%'"), (V{0, 2}));
  EXPECT_EQ(*fx.search("wide NOT LIKE 'B%' AND name LIKE '%'"), (V{0, 2}));

  QvrDocRecord* hit = fx.firstHit("code = 'Bxx'");
  ASSERT_NE(hit, nullptr);
  EXPECT_STREQ(hit->values[0].s, "Bert      ");  // texts come back with their blanks
  // The locator's off is the row number and the object name is made from it, so the fourth row
  // gives 3 and OBJ000003.
  EXPECT_EQ(hit->locator->off, 3u);
  EXPECT_STREQ(hit->locator->objName, "OBJ000003");
  QvrXdr_FreeHitRecord(&fx.group_, &hit);
}

// A folder over groups whose fields have other lengths sends a text longer
// than this segment's field: it equals no stored text and sorts after the
// stored texts it begins with, through the index and on the rows left alike.
TEST(SegmentSearchEdges, ATextLongerThanItsFieldIsNotCutToFit) {
  // Marked as the segment's date field, the text is tested on the rows that
  // another condition leaves.
  SegmentFixture fx({{"code", 'S', 6, 0x04}, {"day", 'N'}});
  ASSERT_EQ(fx.load({{{"abcdef"}, {"", 1}}, {{"abcdeg"}, {"", 1}}, {{"abcde"}, {"", 1}}, {{"abcdef"}, {"", 2}}}), 0);
  ASSERT_EQ(fx.open(), 0);
  using V = std::vector<int64_t>;
  // In byte order "abcdef" comes before "abcdefx" and that before "abcdeg", so rows 0, 2 and 3 lie
  // below the value and row 1 above it.
  const struct {
    const char* condition;
    V rows;
  } cases[] = {
      {"code = 'abcdefx'", V{}},
      {"code <> 'abcdefx'", V{0, 1, 2, 3}},
      {"code < 'abcdefx'", V{0, 2, 3}},
      {"code <= 'abcdefx'", V{0, 2, 3}},
      {"code > 'abcdefx'", V{1}},
      {"code >= 'abcdefx'", V{1}},
      {"code BETWEEN 'abcdef' AND 'abcdefx'", V{0, 3}},
      {"code BETWEEN 'abcdefx' AND 'abcdeg'", V{1}},
      {"code IN ( 'abcdefx' , 'abcde' )", V{2}},
      {"code = 'abcdef   '", V{0, 3}},  // only blanks past the field
      {"code < 'abcdef\x01'", V{2}},    // a byte below the blank sorts first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*fx.search(c.condition), c.rows) << c.condition;
    // day = 1 leaves rows 0, 1 and 2 for the code condition to be tested on. Row 3 has day 2, so
    // the expected rows are the same list without 3.
    const std::string onRows = std::string("day = 1 AND ") + c.condition;
    V left;
    std::copy_if(c.rows.begin(), c.rows.end(), std::back_inserter(left), [](int64_t r) { return r != 3; });
    EXPECT_EQ(*fx.search(onRows), left) << onRows;
  }
}

TEST(SegmentSearchEdges, APackedRecordIsFilledInItsOwnSlots) {
  SegmentFixture fx({{"name", 'S', 10}, {"num", 'I'}});
  ASSERT_EQ(fx.load({{{"first"}, {"", 1}}, {{"second"}, {"", 2}}}), 0);
  ASSERT_EQ(fx.open(), 0);
  // Ten characters of the field and the terminating zero.
  char slot[11];
  QvrValue values[2] = {};
  values[0].s = slot;
  QvrDocLocator loc{};
  // With a packed record the caller provides the text slot, the values and the locator, and the
  // search fills them in place.
  QvrDocRecord packed{};
  packed.kind = QVR_DOC_KIND_PACKED;
  packed.values = values;
  packed.locator = &loc;
  QvrDocRecord* hit = &packed;
  auto expr = local::QvrSeg_ParseWhere(*fx.segment, "num >= 1");
  ASSERT_EQ(local::QvrSeg_Search(fx.env_, *fx.segment, fx.search_, *expr, &fx.group_, &hit, true), 1);
  EXPECT_EQ(hit, &packed);
  EXPECT_STREQ(slot, "first     ");
  // The next hit overwrites the same slots, so the caller has to use or copy a hit before asking
  // for another.
  ASSERT_EQ(local::QvrSeg_NextHit(*fx.segment, fx.search_, &fx.group_, &hit), 1);
  EXPECT_STREQ(slot, "second    ");
  EXPECT_EQ(values[1].i, 2);
  EXPECT_EQ(loc.off, 1u);
  // A compact record cannot take a hit.
  packed.kind = QVR_DOC_KIND_COMPACT;
  EXPECT_EQ(local::QvrSeg_Search(fx.env_, *fx.segment, fx.search_, *expr, &fx.group_, &hit, true), -1);
}

TEST(SegmentSearchEdges, AHitRecordHandedBackKeepsATextBufferOnlyWhenItHoldsTheField) {
  SegmentFixture fx({{"name", 'S', 10}, {"num", 'I'}});
  ASSERT_EQ(fx.load({{{"first"}, {"", 1}}, {{"second"}, {"", 2}}, {{"third"}, {"", 3}}}), 0);
  ASSERT_EQ(fx.open(), 0);
  auto expr = local::QvrSeg_ParseWhere(*fx.segment, "num >= 1");
  QvrDocRecord* hit = nullptr;
  ASSERT_EQ(local::QvrSeg_Search(fx.env_, *fx.segment, fx.search_, *expr, &fx.group_, &hit, true), 1);
  const char* made = hit->values[0].s;
  ASSERT_EQ(local::QvrSeg_NextHit(*fx.segment, fx.search_, &fx.group_, &hit), 1);
  // The same address shows that the text buffer is used again when it already holds the ten
  // characters.
  EXPECT_EQ(hit->values[0].s, made);
  EXPECT_STREQ(hit->values[0].s, "second    ");
  // A record decoded elsewhere may carry a shorter text: it gets a buffer that holds the field.
  std::free(hit->values[0].s);
  // Three zeroed bytes, too few for "third", its five blanks and the terminator. The buffer comes
  // from calloc because it is released with free later on.
  hit->values[0].s = static_cast<char*>(std::calloc(3, 1));
  ASSERT_EQ(local::QvrSeg_NextHit(*fx.segment, fx.search_, &fx.group_, &hit), 1);
  EXPECT_STREQ(hit->values[0].s, "third     ");
  QvrXdr_FreeHitRecord(&fx.group_, &hit);
}

TEST(LikeMatch, FollowsTheWildcardRules) {
  struct Case {
    const char* pattern;
    const char* text;
    int match;
  } cases[] = {
      {"a_c", "ac", 1},      {"a_c", "abc", 1},     {"a_c", "abbc", 0},    {"a__c", "abbc", 1},
      {"a?c", "ac", 1},      {"abc", "abc", 1},     {"abc", "abc ", 0},    {"ABC", "abc", 0},
      {"%", "", 1},          {"*", "xyz", 1},       {"a%", "a", 1},        {"%c", "abc", 1},
      {"%b%", "abc", 1},     {"%b%b", "abcb", 1},   {"%b%b", "abc", 0},    {"a%c%e", "abcde", 1},
      {"a%c%e", "abcdf", 0}, {"_%", "", 1},         {"_%x", "ax", 1},      {"a%%_", "abc", 1},
      {"%a%a%a%a%a%b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
      {"", "", 1},           {"", "a", 0},
  };
  // In the long case the text has no b and the pattern has six "%", so a matcher that tried each
  // split would need a very long time to answer 0.
  for (const Case& c : cases) {
    EXPECT_EQ(local::QvrLike_Match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
  // The prefix is the literal text before the first wildcard; a pattern that begins with one has
  // an empty prefix.
  EXPECT_EQ(local::LikePattern("abc%d").prefix(), "abc");
  EXPECT_EQ(local::LikePattern("_bc").prefix(), "");
}

}  // namespace
}  // namespace ostrell::test
