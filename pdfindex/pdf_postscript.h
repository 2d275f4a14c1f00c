// The toolkit's print to PostScript, over poppler's cairo side, and the
// failure both toolkit files answer with. Private to the toolkit: the tools
// reach the print through PdfDocument::printPostScript.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "pdfindex/pdf_toolkit.h"

namespace ostrell::pdf {

inline ToolkitError fail(ToolkitCode code, std::string text) { return ToolkitError{code, std::move(text)}; }

bool writePostScript(const std::string& pdfPath, const std::string& password, int first, int last,
                     const std::string& outputPath, const std::function<void()>& pageDone,
                     ToolkitError& error) noexcept;

}  // namespace ostrell::pdf
