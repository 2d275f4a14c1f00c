// A benchmark has no one to answer a message box: the first box asked for
// ends the run with its text on the error stream, instead of a window that
// waits (or, with no display, a program that aborts in the window layer).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/ui/message_box.h"

namespace ostrell::bench {

class NoMessageBoxes : public ostrell::ui::MessageBoxAnswerer {
 public:
  NoMessageBoxes() { ostrell::ui::setMessageBoxAnswerer(this); }
  int answer(const ostrell::ui::MessageBoxRequest& request) override {
    std::fprintf(stderr, "bench: the program asked for a message box: \"%s\" (%s)\n", request.text.c_str(),
                 request.caption.c_str());
    std::exit(2);
  }
};

namespace detail {
inline NoMessageBoxes gNoMessageBoxes;
}

}  // namespace ostrell::bench
