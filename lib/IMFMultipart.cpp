#include "IMFMultipart.h"

#include <cstring>

#include "Exception.h"

namespace ostrel {

namespace {

// LF "--" and the boundary's whole window: the delimiter line after a bare LF or a CR LF, whose
// CR the cut then drops from the section before it.
std::string delimiterFor(ZString& boundary) {
  std::string delimiter("\n--");
  delimiter += boundary.str();
  return delimiter;
}

// True when the whole window of `section` holds exactly the `length` bytes of `text`.
bool holdsExactly(const ZString& section, const char* text, size_t length) {
  return section.getLength() == length && memcmp(section.getData(), text, length) == 0;
}

}  // namespace

IMFMultipart::IMFMultipart() = default;

IMFMultipart::IMFMultipart(ZString& in, ZString boundary) : IMFBody(in) {
  sections = in.split(delimiterFor(boundary));
  for (size_t i = 0; i < sections.size(); ++i) {
    ZString& section = sections[i];
    size_t length = section.getLength();
    // The CR of a CR LF delimiter belongs to the delimiter, not to the section before it.
    if (i + 1 < sections.size() && length > 0 && section.getData()[length - 1] == '\r') {
      section = ZString(section.getData(), length - 1);
    }
    if (holdsExactly(section, "--\r\n", 4) || holdsExactly(section, "--\n", 3)) {
      section = ZString();
    }
    if (!section.ifNext("\r\n")) section.ifNext("\n");
  }
}

std::string IMFMultipart::toString() { return str(); }

int IMFMultipart::getCount() const { return static_cast<int>(sections.size()); }

ZString IMFMultipart::getSectionAt(int index) const {
  if (index < 0 || index >= getCount()) {
    throw Exception("Section index out of range on getSectionAt.");
  }
  return sections[static_cast<size_t>(index)];
}

}  // namespace ostrel
