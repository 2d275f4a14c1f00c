// Outline faces over FreeType and cairo, and the system face lookup through
// fontconfig.
#include "outside/afp/afp_outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace ostrell::afp {

namespace {

// One FreeType library for the process. Opening and closing faces on it is
// serialised; glyph work on a face happens under cairo's lock of that face.
std::mutex& libraryMutex() {
  static std::mutex m;
  return m;
}
FT_Library library() {
  // The first caller initialises FreeType, and the language makes concurrent first calls wait for
  // it. A failed start stays null for the life of the process, so each user of the library tests
  // for null before opening a face.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// What a cairo face keeps alive: the FreeType face and the bytes it reads from.
// cairo may hold a face in its caches past our own release, so the pair goes
// with the cairo face's user data.
struct FaceHolder {
  FT_Face face = nullptr;
  // Null for a face opened from a file, where FreeType reads the file itself.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};
// cairo identifies user data by the address of this key; its content is never read.
const cairo_user_data_key_t kHolderKey{};
void releaseHolder(void* p) {
  auto* h = static_cast<FaceHolder*>(p);
  {
    // FT_Done_Face may still touch the font bytes, so the face is closed first and the bytes go
    // with the holder afterwards. Because this takes the library mutex, the last reference to a
    // cairo face must not be dropped while that mutex is held: it is not recursive.
    std::lock_guard<std::mutex> lock(libraryMutex());
    FT_Done_Face(h->face);
  }
  delete h;
}

std::string lower(std::string s) {
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // bytes of non-ASCII names can be.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string nameOf(FT_Face f) {
  std::string family = f->family_name ? f->family_name : "", style = f->style_name ? f->style_name : "";
  // A plain style adds nothing to the name: "DejaVu Sans" with "Book" gives "DejaVu Sans", while
  // "Bold" gives "DejaVu Sans Bold".
  if (style.empty() || lower(style) == "regular" || lower(style) == "book" || lower(style) == "normal") return family;
  return family + " " + style;
}

// Families the system is expected to stand in for with metric-compatible faces.
struct StandIn {
  // Written in lower case, as it is compared with a lowered family name; `face` is lowered at the
  // comparison.
  const char* named;
  const char* face;
};
constexpr StandIn kStandIns[] = {
    {"arial", "Liberation Sans"},        {"helvetica", "Liberation Sans"},     {"arial narrow", "Liberation Sans Narrow"},
    {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},     {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
};

// Asks fontconfig for the nearest face. The answer can belong to quite another family, so success
// only means that some file was found; callers compare `out.family` with what they wanted.
// `out.exact` is left alone.
bool matchFace(const char* family, bool bold, bool italic, SystemFace& out) {
  FcPattern* p = FcPatternCreate();
  if (!p) return false;
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  if (!m) return false;
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  FcChar8* style = nullptr;
  int index = 0;
  // The strings belong to the matched pattern, so they are copied into `out` before it is
  // destroyed below.
  bool ok = FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    out.path = reinterpret_cast<const char*>(file);
    if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch && fam) out.family = reinterpret_cast<const char*>(fam);
    if (FcPatternGetString(m, FC_STYLE, 0, &style) == FcResultMatch && style) out.style = reinterpret_cast<const char*>(style);
    if (FcPatternGetInteger(m, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
  }
  FcPatternDestroy(m);
  return ok;
}

}  // namespace

// Strips style words from the end until another word is met. "Arial-BoldItalic" becomes "Arial
// BoldItalic", the last word sets both flags and "Arial" remains as the family.
FaceRequest parseFullName(const std::string& fullName) {
  FaceRequest r;
  std::string s = fullName;
  for (auto& c : s)
    if (c == '-' || c == ',' || c == '_') c = ' ';
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  static const char* const kBold[] = {"bold", "semibold", "demibold", "demi", "black", "heavy", "extrabold", "boldmt"};
  static const char* const kItalic[] = {"italic", "oblique", "italicmt"};
  static const char* const kPlain[] = {"regular", "normal", "book", "mt", "light", "medium", "thin", "ps", "psmt"};
  auto in_ = [](const std::string& w, auto& list) {
    for (const char* x : list)
      if (w == x) return true;
    return false;
  };
  // The last remaining word is never taken, so a name made only of style words still yields a
  // family.
  while (words.size() > 1) {
    std::string w = lower(words.back());
    if (in_(w, kBold)) r.bold = true;
    else if (in_(w, kItalic)) r.italic = true;
    else if (w == "bolditalic" || w == "boldoblique") r.bold = r.italic = true;
    else if (!in_(w, kPlain)) break;
    words.pop_back();
  }
  for (std::size_t k = 0; k < words.size(); ++k) r.family += (k ? " " : "") + words[k];
  // The class is guessed from the whole name, style words included. Monospace words are tested
  // first, and "serif" counts only without "sans", so "MS Sans Serif" stays Sans.
  const std::string l = lower(fullName);
  auto has = [&](const char* x) { return l.find(x) != std::string::npos; };
  if (has("mono") || has("courier") || has("consol") || has("typewriter") || has("fixed")) r.kind = FaceRequest::Class::Mono;
  else if ((has("serif") && !has("sans")) || has("times") || has("roman") || has("georgia") || has("garamond") ||
           has("cambria") || has("palatino") || has("century") || has("antiqua"))
    r.kind = FaceRequest::Class::Serif;
  return r;
}

// Tries three steps in turn: the full name itself, then its family with weight and slant, then a
// generic face of the same class. The first two return only with `exact` set; false means the name
// was empty or fontconfig offered nothing.
bool findSystemFace(const std::string& fullName, SystemFace& out) {
  out = SystemFace{};
  if (fullName.empty()) return false;
  // A face whose own full name is the one asked for.
  if (FcPattern* p = FcPatternCreate()) {
    FcPatternAddString(p, FC_FULLNAME, reinterpret_cast<const FcChar8*>(fullName.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, nullptr);
    // Listing, unlike matching, returns only fonts that really carry this full name, so a hit
    // needs no further comparison.
    FcFontSet* set = os ? FcFontList(nullptr, p, os) : nullptr;
    bool found = false;
    if (set && set->nfont > 0) {
      FcChar8* file = nullptr;
      FcChar8* fam = nullptr;
      int index = 0;
      if (FcPatternGetString(set->fonts[0], FC_FILE, 0, &file) == FcResultMatch && file) {
        out.path = reinterpret_cast<const char*>(file);
        if (FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &fam) == FcResultMatch && fam)
          out.family = reinterpret_cast<const char*>(fam);
        if (FcPatternGetInteger(set->fonts[0], FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
        out.exact = found = true;
      }
    }
    if (set) FcFontSetDestroy(set);
    if (os) FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    if (found) return true;
  }
  // The family with the weight and slant its style words ask for; the system
  // answers with the family itself or its declared stand-in when it has one.
  const FaceRequest req = parseFullName(fullName);
  if (!req.family.empty() && matchFace(req.family.c_str(), req.bold, req.italic, out)) {
    const std::string want = lower(req.family), got = lower(out.family);
    if (got == want) out.exact = true;
    for (const auto& s : kStandIns)
      if (want == s.named && got == lower(s.face)) out.exact = true;
    if (out.exact) return true;
  }
  // Not on this system: a face of the same class.
  const char* generic = req.kind == FaceRequest::Class::Mono    ? "monospace"
                        : req.kind == FaceRequest::Class::Serif ? "serif"
                                                                : "sans-serif";
  if (!matchFace(generic, req.bold, req.italic, out)) return false;
  out.exact = false;
  return true;
}

int faceIndexIn(std::span<const std::uint8_t> bytes, const std::string& fullName) {
  FT_Library lib = library();
  if (!lib || bytes.empty()) return 0;
  std::lock_guard<std::mutex> lock(libraryMutex());
  FT_Face f = nullptr;
  // A face index of -1 makes FreeType check the format and report the number of faces without
  // loading a particular one.
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), -1, &f) != 0) return 0;
  // The cap bounds the work on a file that declares a huge number of faces.
  const long count = std::min<long>(f->num_faces, 64);
  FT_Done_Face(f);
  const std::string want = lower(fullName);
  for (long k = 0; k < count && !want.empty(); ++k) {
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), k, &f) != 0) continue;
    // Either name is enough and the lowest matching index wins, so a bare family name picks the
    // first face of that family.
    const bool same = lower(nameOf(f)) == want || lower(f->family_name ? f->family_name : "") == want;
    FT_Done_Face(f);
    if (same) return static_cast<int>(k);
  }
  return 0;
}

std::shared_ptr<OutlineFace> OutlineFace::fromBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                    const std::string& fullName, std::string& reason) {
  FT_Library lib = library();
  if (!lib || !bytes || bytes->empty()) {
    reason = "no font data";
    return nullptr;
  }
  // Done before the lock below is taken, because faceIndexIn locks the same mutex itself.
  const int index = fullName.empty() ? 0 : faceIndexIn(*bytes, fullName);
  FT_Face f = nullptr;
  {
    std::lock_guard<std::mutex> lock(libraryMutex());
    if (FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), index, &f) != 0) {
      reason = "the font data is no TrueType or OpenType font";
      return nullptr;
    }
  }
  // From here init owns the holder whether it succeeds or fails, so neither outcome needs cleaning
  // up here. The bytes must stay unchanged and alive as long as the FreeType face, which reads
  // from them in place.
  auto* holder = new FaceHolder{f, std::move(bytes)};
  std::shared_ptr<OutlineFace> face(new OutlineFace());
  if (!face->init(holder, reason)) return nullptr;
  return face;
}

std::shared_ptr<OutlineFace> OutlineFace::fromFile(const std::string& path, int index, std::string& reason) {
  FT_Library lib = library();
  FT_Face f = nullptr;
  {
    std::lock_guard<std::mutex> lock(libraryMutex());
    if (!lib || FT_New_Face(lib, path.c_str(), index, &f) != 0) {
      reason = "the font file " + path + " could not be read";
      return nullptr;
    }
  }
  auto* holder = new FaceHolder{f, nullptr};
  std::shared_ptr<OutlineFace> face(new OutlineFace());
  if (!face->init(holder, reason)) return nullptr;
  return face;
}

// Takes over the FaceHolder passed as `p`; the untyped pointer keeps FreeType out of the header.
bool OutlineFace::init(void* p, std::string& reason) {
  auto* holder = static_cast<FaceHolder*>(p);
  FT_Face f = holder->face;
  fullName_ = nameOf(f);
  family_ = f->family_name ? f->family_name : "";
  // cairo does not take ownership of the FreeType face; the user data attached next ties its
  // lifetime to the cairo face.
  face_ = cairo_ft_font_face_create_for_ft_face(f, 0);
  if (cairo_font_face_status(face_) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face_, &kHolderKey, holder, releaseHolder) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face_);
    face_ = nullptr;
    // The holder was not attached, so cairo will not release it and it is freed by hand. Once
    // attached, it must be left to cairo.
    releaseHolder(holder);
    reason = "the font could not be prepared for drawing";
    return false;
  }
  cairo_matrix_t fm, ctm;
  // At 1000 units an em with hinting off, advances are not rounded to a pixel grid and scale
  // linearly to any text size.
  cairo_matrix_init_scale(&fm, 1000, 1000);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  metrics_ = cairo_scaled_font_create(face_, &fm, &ctm, opts);
  cairo_font_options_destroy(opts);
  if (cairo_scaled_font_status(metrics_) != CAIRO_STATUS_SUCCESS) {
    // The destructor releases both cairo objects, and the holder follows through the user data.
    reason = "the font's metrics could not be read";
    return false;
  }
  return true;
}

OutlineFace::~OutlineFace() {
  if (metrics_) cairo_scaled_font_destroy(metrics_);
  if (face_) cairo_font_face_destroy(face_);
}

double OutlineFace::advance(char32_t c, bool* present) const {
  // Held through the measurement as well as the lookup, so the cache is never changed by two
  // threads at once.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = advances_.find(c);
  if (it == advances_.end()) {
    // Glyph 0 is the font's missing-glyph shape. A character without a glyph gets that shape's
    // advance and is cached as not present.
    unsigned long index = 0;
    if (FT_Face f = cairo_ft_scaled_font_lock_face(metrics_)) {
      index = FT_Get_Char_Index(f, c);
      // Released before cairo measures the glyph, since cairo locks the face for itself there.
      cairo_ft_scaled_font_unlock_face(metrics_);
    }
    cairo_glyph_t g{index, 0, 0};
    cairo_text_extents_t ext{};
    cairo_scaled_font_glyph_extents(metrics_, &g, 1, &ext);
    // Dividing by the 1000-unit size gives ems: an advance of 556 is stored as 0.556.
    it = advances_.emplace(c, std::make_pair(ext.x_advance / 1000.0, index != 0)).first;
  }
  if (present) *present = it->second.second;
  return it->second.first;
}

}  // namespace ostrell::afp
