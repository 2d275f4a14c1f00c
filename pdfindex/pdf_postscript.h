// The toolkit's print to PostScript, over poppler's cairo side. Private to
// the toolkit: the tools reach it through PdfDocument::printPostScript.
#pragma once

#include <functional>
#include <string>

#include "pdfindex/pdf_toolkit.h"

namespace ostrell::pdf {

bool writePostScript(const std::string& pdfPath, const std::string& password, int first, int last,
                     const std::string& outputPath, const std::function<void()>& pageDone,
                     ToolkitError& error) noexcept;

}  // namespace ostrell::pdf
