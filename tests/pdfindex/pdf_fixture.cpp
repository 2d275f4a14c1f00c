// Fixture PDFs changed with qpdf.
#include "pdf_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace ostrell::test {

// Makes test PDFs by loading a source with qpdf, changing it and writing a copy. Where the
// cross-reference table has to be damaged, the bytes of the file are edited instead, since qpdf
// writes a fresh table when it saves and would undo the damage; qpdf then only supplies the object
// number to aim at. Those byte edits depend on a classic table and throw if none is found.
void writeEncryptedCopy(const std::string& source, const std::string& target, const std::string& userPassword) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  QPDFWriter writer(pdf, target.c_str());
  writer.setR6EncryptionParameters(userPassword.c_str(), "owner-of-the-fixture", true, true, true, true, true, true,
                                   qpdf_r3p_full, true);
  writer.write();
}

void writeNoPrintCopy(const std::string& source, const std::string& target) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  QPDFWriter writer(pdf, target.c_str());
  // The empty user password lets readers open the copy without asking, so only the withheld print
  // permission is left to stop a print.
  writer.setR6EncryptionParameters("", "owner-of-the-fixture", true, true, true, true, true, true, qpdf_r3p_none,
                                   true);
  writer.write();
}

void writeRotatedCopy(const std::string& source, const std::string& target, const std::vector<int>& rotations) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (std::size_t i = 0; i < pages.size() && i < rotations.size(); ++i) {
    // The false sets the angle outright instead of adding it to the page's present one; a 0 leaves
    // the page untouched.
    if (rotations[i] != 0) pages[i].rotatePage(rotations[i], false);
  }
  QPDFWriter writer(pdf, target.c_str());
  writer.setStaticID(true);
  writer.write();
}

void writeBrokenPageCopy(const std::string& source, const std::string& target) {
  QPDF pdf;
  pdf.processFile(source.c_str());
  QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
  pages.getKey("/Kids").appendItem(QPDFObjectHandle::newInteger(42));
  // The count has to grow with the list, or readers might not look for the extra entry: five pages
  // become 6.
  pages.replaceKey("/Count", QPDFObjectHandle::newInteger(pages.getKey("/Count").getIntValue() + 1));
  QPDFWriter writer(pdf, target.c_str());
  writer.setStaticID(true);
  writer.write();
}

void writeEmptyPdf(const std::string& path) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFWriter writer(pdf, path.c_str());
  writer.setStaticID(true);
  writer.write();
}

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The object number of a page's content stream.
int contentObject(const std::string& path, int page) {
  QPDF q;
  q.processFile(path.c_str());
  QPDFObjectHandle pageObject = q.getAllPages().at(static_cast<std::size_t>(page));
  QPDFObjectHandle contents = pageObject.getKey("/Contents");
  if (contents.isArray()) contents = contents.getArrayItem(0);
  return contents.getObjectID();
}

}  // namespace

void writeShiftedContentCopy(const std::string& source, const std::string& target, int page, long delta) {
  const int object = contentObject(source, page);
  std::string bytes = readAll(source);
  // The classic table: "xref", "0 <count>", then 20 bytes per object.
  const std::size_t table = bytes.rfind("\nxref\n");
  if (table == std::string::npos) throw std::runtime_error("no cross-reference table");
  // Adding 6 steps over the characters just searched for, and the next line break ends the line
  // with the count. Entries start with object 0, so object 7 begins 140 bytes further on.
  const std::size_t entries = bytes.find('\n', table + 6) + 1;
  const std::size_t at = entries + 20 * static_cast<std::size_t>(object);
  const long offset = std::stol(bytes.substr(at, 10)) + delta;
  char field[11];
  // Ten digits with leading zeros, as 0000001239 for 1234 + 5, keep the entry's width, so the rest
  // of the file does not move.
  std::snprintf(field, sizeof field, "%010ld", offset);
  bytes.replace(at, 10, field);
  writeAll(target, bytes);
}

void writeRivalContentCopy(const std::string& source, const std::string& target, int page, const std::string& text) {
  const int object = contentObject(source, page);
  std::string bytes = readAll(source);
  const std::size_t table = bytes.rfind("\nxref\n");
  if (table == std::string::npos) throw std::runtime_error("no cross-reference table");
  // The text goes into a PDF string unescaped, so it must not hold backslashes or unpaired
  // parentheses.
  const std::string stream = "BT /f-0-0 12 Tf 72 700 Td (" + text + ") Tj ET\n";
  const std::string rival = std::to_string(object) + " 1 obj\n<< /Length " + std::to_string(stream.size()) +
                            " >>\nstream\n" + stream + "endstream\nendobj\n";
  bytes.insert(table + 1, rival);
  const std::size_t start = bytes.rfind("startxref\n");
  // The insertion has moved the table, and position 1 does not hold one, so readers must search
  // the file for its objects.
  bytes.replace(start, std::string::npos, "startxref\n1\n%%EOF\n");
  writeAll(target, bytes);
}

}  // namespace ostrell::test
