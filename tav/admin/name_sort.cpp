// Sorting names by collation keys.
#include "tav/admin/name_sort.h"

#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <thread>

#include "tav/cs/os/qvros.h"

namespace {

// At most this many pieces, each of at least this many names.
constexpr size_t kPiecesMax = 4;
constexpr size_t kPieceNames = 1000;

struct Key {
  std::wstring folded;    // the text as the comparison reads it
  std::wstring collated;  // its collation key: compared as code units, it orders as the locale collates
  bool ok = false;        // false: compare the texts themselves
};

// The text character by character, each lowered; a byte that is no
// character of the locale stands for itself as a lone surrogate, which no
// valid text holds. This is how the archive's comparison reads a text.
std::wstring foldedWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const char* p = text.c_str();
  const size_t length = std::strlen(p);
  for (size_t i = 0; i < length;) {
    const auto byte = static_cast<unsigned char>(p[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<wchar_t>(towlower(byte)));
      ++i;
      continue;
    }
    const size_t avail = strnlen(p + i, std::min<size_t>(length - i, MB_LEN_MAX));
    mbstate_t state{};
    wchar_t wc = 0;
    const size_t n = mbrtowc(&wc, p + i, avail == 0 ? 1 : avail, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
      out.push_back(static_cast<wchar_t>(0xDC00 | byte));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(towlower(static_cast<wint_t>(wc))));
      i += n;
    }
  }
  return out;
}

Key makeKey(const std::string& text) {
  Key k;
  try {
    k.folded = foldedWide(text);
    const size_t n = wcsxfrm(nullptr, k.folded.c_str(), 0);
    k.collated.resize(n);
    wcsxfrm(k.collated.data(), k.folded.c_str(), n + 1);
    k.ok = true;
  } catch (...) {
    k.ok = false;
  }
  return k;
}

void runAll(std::vector<std::function<void()>>& jobs) {
  std::vector<std::thread> threads;
  for (size_t i = 1; i < jobs.size(); ++i) {
    try {
      threads.emplace_back(jobs[i]);
    } catch (...) {
      jobs[i]();  // no thread to be had: done here
    }
  }
  if (!jobs.empty()) jobs[0]();
  for (std::thread& t : threads) t.join();
}

}  // namespace

std::vector<uint32_t> AdmNameOrder(const std::vector<const std::string*>& names) {
  const size_t count = names.size();
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  if (count < 2) return order;

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t pieces = std::max<size_t>(1, std::min({kPiecesMax, static_cast<size_t>(cores), count / kPieceNames}));
  std::vector<size_t> bounds(pieces + 1);
  for (size_t i = 0; i <= pieces; ++i) bounds[i] = count * i / pieces;

  std::vector<Key> keys(count);
  std::vector<std::function<void()>> jobs;
  for (size_t p = 0; p < pieces; ++p)
    jobs.emplace_back([&, p] {
      for (size_t i = bounds[p]; i < bounds[p + 1]; ++i) keys[i] = makeKey(*names[i]);
    });
  runAll(jobs);

  auto before = [&](uint32_t a, uint32_t b) {
    const Key& ka = keys[a];
    const Key& kb = keys[b];
    if (!ka.ok || !kb.ok) return QvrOs_StrICmp(names[a]->c_str(), names[b]->c_str()) < 0;
    int r = wcscmp(ka.collated.c_str(), kb.collated.c_str());
    if (r == 0) r = wcscmp(ka.folded.c_str(), kb.folded.c_str());
    return r < 0;
  };
  jobs.clear();
  for (size_t p = 0; p < pieces; ++p)
    jobs.emplace_back([&, p] {
      std::stable_sort(order.begin() + static_cast<long>(bounds[p]), order.begin() + static_cast<long>(bounds[p + 1]),
                       before);
    });
  runAll(jobs);
  // Neighbouring pieces merged until one is left; a merge takes the earlier
  // piece first on a tie, so equal names keep their order.
  while (bounds.size() > 2) {
    std::vector<size_t> next{bounds[0]};
    jobs.clear();
    for (size_t i = 0; i + 2 < bounds.size(); i += 2) {
      const size_t first = bounds[i], middle = bounds[i + 1], last = bounds[i + 2];
      jobs.emplace_back([&, first, middle, last] {
        std::inplace_merge(order.begin() + static_cast<long>(first), order.begin() + static_cast<long>(middle),
                           order.begin() + static_cast<long>(last), before);
      });
      next.push_back(last);
    }
    if (bounds.size() % 2 == 0) next.push_back(bounds.back());
    runAll(jobs);
    bounds = std::move(next);
  }
  return order;
}
