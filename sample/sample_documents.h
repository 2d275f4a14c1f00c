// Small documents of the five kinds the client shows, made by code for the
// sample archive: line data in ASCII and EBCDIC, AFP, PDF, TIFF, and a
// user-defined file. Each takes the lines of text it shows.
#pragma once

#include <string>
#include <vector>

namespace ostrell::sample {

// Print-ready records with an ANSI carriage-control byte first ('1' new
// page, ' ' next line), ended by line feeds.
std::string asciiLineData(const std::vector<std::string>& lines);
// The same records in EBCDIC (code page 37), fixed 81-byte records, no delimiters.
std::string ebcdicLineData(const std::vector<std::string>& lines);
// Several pages of such records: the first record of each page skips to a new page.
std::string ebcdicLineData(const std::vector<std::vector<std::string>>& pages);
// A one-page MO:DCA document whose presentation text holds the lines.
std::string afpDocument(const std::vector<std::string>& lines);
// A one-page PDF (cairo's PDF surface) with the lines as text.
std::string pdfDocument(const std::vector<std::string>& lines);
// A bilevel CCITT G4 TIFF page whose pattern depends on seed.
std::string tiffDocument(int seed, const std::string& workFolder);
// A small comma-separated file, the user-defined kind.
std::string csvDocument(const std::vector<std::vector<std::string>>& rows);

}  // namespace ostrell::sample
