#include "IMFMultipart.h"

#include "Exception.h"

namespace ostrel {

namespace {

// "\r\n--" followed by the boundary's whole window.
std::string delimiterFor(ZString& boundary) {
  std::string delimiter("\r\n--");
  delimiter += boundary.str();
  return delimiter;
}

}  // namespace

IMFMultipart::IMFMultipart() = default;

IMFMultipart::IMFMultipart(ZString& in, ZString boundary) : IMFBody(in) {
  sections = in.split(delimiterFor(boundary));
  for (ZString& section : sections) {
    if (section.equals("--\r\n")) section = ZString();
    section.ifNext("\r\n");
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
