/*
 * Builds small PDF documents whose text, links and bookmarks lie at known places, so tests can
 * check positions by arithmetic. Ordinary ones start as a Spec, which write() has cairo lay out
 * into a file. The hand-written ones come back as strings: their builders list object bodies, and
 * assemble() adds numbers, offsets and trailer. Those bodies refer to each other by number, so the
 * order of the list must agree with the references inside it.
 */
#include "tests/outside/acrobat/pdf_fixture.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <string>

namespace ostrell::test::pdf {

namespace {

// Replaces only the first "{p}"; text without one comes back unchanged.
std::string withPage(std::string text, int page) {
  const size_t at = text.find("{p}");
  if (at != std::string::npos) text.replace(at, 3, std::to_string(page));
  return text;
}

// Objects in order from 1; the cross-reference table is computed.
std::string assemble(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's number,
    // where a PDF reader will look for it.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // Entry 0 heads the list of free objects and has no body here, hence one entry more than there
  // are objects.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // A table entry must be exactly 20 bytes, because readers find entries by multiplying. The
    // blank before the line end makes up the count.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The length covers the content alone, without the line break before endstream.
std::string stream(const std::string& content) {
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

}  // namespace

bool write(const std::string& path, const Spec& spec) {
  // Cairo returns an error object rather than null and ignores later drawing on it, so one status
  // check at the end is enough.
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), spec.width, spec.height);
  cairo_t* cr = cairo_create(surface);
  for (int p = 1; p <= spec.pages; ++p) {
    // Every page is a named destination; cairo writes links to names.
    const std::string name = "name='p" + std::to_string(p) + "'";
    cairo_tag_begin(cr, CAIRO_TAG_DEST, name.c_str());
    cairo_tag_end(cr, CAIRO_TAG_DEST);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, spec.fontSize);
    for (size_t i = 0; i < spec.lines.size(); ++i) {
      cairo_move_to(cr, kLeftMargin, kFirstBaseline + spec.lineStep * static_cast<double>(i));
      cairo_show_text(cr, withPage(spec.lines[i], p).c_str());
    }
    for (const Link& l : spec.links) {
      if (l.page != p) continue;
      char attributes[160];
      // The link goes to a name, so it may point at a page not yet drawn, as from page 1 to 'p3'.
      std::snprintf(attributes, sizeof attributes, "rect=[%g %g %g %g] dest='p%d'", l.x, l.y, l.w, l.h, l.target);
      cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes);
      cairo_tag_end(cr, CAIRO_TAG_LINK);
    }
    cairo_show_page(cr);
  }
  // parents[k] holds the latest bookmark at level k, with the root at 0. For levels 1, 2, 1 the
  // second hangs under the first; the third cuts the list back to the root and becomes a top
  // bookmark.
  std::vector<int> parents{CAIRO_PDF_OUTLINE_ROOT};
  for (const Bookmark& b : spec.bookmarks) {
    // A level below 1 counts as 1, since parents[level - 1] needs at least the root in the list.
    const size_t level = static_cast<size_t>(b.level < 1 ? 1 : b.level);
    parents.resize(level);
    const std::string target = "page=" + std::to_string(b.page);
    const int id = cairo_pdf_surface_add_outline(surface, parents[level - 1], b.title.c_str(), target.c_str(),
                                                 static_cast<cairo_pdf_outline_flags_t>(0));
    parents.push_back(id);
  }
  cairo_destroy(cr);
  // Finishing writes out the rest of the file, so the status is read after it, and before the
  // surface is destroyed.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

std::string oneLinkOutside(int targetPage) {
  return assemble({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] /Contents 5 0 R "
      "/Resources << /Font << /F1 6 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [100 600 300 700] /Border [0 0 0] /Dest [" +
          std::to_string(targetPage - 1) + " /XYZ null null null] >>",
      stream("BT /F1 14 Tf 110 640 Td (Elsewhere) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

std::string pagesPastTheData(int counted, int real) {
  // The page tree must be object 2, but its list of pages is not known yet, so an empty slot holds
  // the place.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < real; ++i) {
    // With the font as object 3, page i is object 4 + 2i and its content 5 + 2i: two real pages
    // are 4 and 6, with contents 5 and 7. The loop below must append them in that order.
    kids += std::to_string(4 + 2 * i) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(counted) + " >>";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < real; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(5 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(stream("BT /F1 14 Tf 72 700 Td (Real page " + std::to_string(i + 1) + ") Tj ET"));
  }
  return assemble(objects);
}

Spec textHeavyPage() {
  Spec s;
  // Drops the default "Page {p}" line, which would otherwise make 61.
  s.lines.clear();
  s.fontSize = 7;
  s.lineStep = 11;
  for (int i = 0; i < 60; ++i) {
    std::string line;
    while (line.size() < 90) line += "Account " + std::to_string(1000 + i) + " balance 12,345.67 ";
    // One piece is 31 characters, so three make 93, cut to 90. The last of the 60 baselines is at
    // 100 + 59 * 11 = 749, still on the page.
    s.lines.push_back(line.substr(0, 90));
  }
  return s;
}

}  // namespace ostrell::test::pdf
