// The mail commands' use of the library: reading as mail, walking, decoding, parameters, mbox.
#include "MailBridge.h"

#include <algorithm>
#include <cctype>

#include "EncodedWords.h"
#include "Exception.h"
#include "IMFDefect.h"
#include "IMFMbox.h"
#include "IMFMessage.h"
#include "MString.h"

namespace tool {

using ostrel::IMFDefect;
using ostrel::IMFEntity;
using ostrel::IMFHeader;
using ostrel::IMFMessage;
using ostrel::MString;
using ostrel::ZString;

namespace {

// The cast to unsigned char is needed because std::tolower takes an int and is undefined for
// negative values, which bytes from 0x80 up give where char is signed.
std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Text that is empty or all blanks gives an empty view. Otherwise the view runs from the first to
// the last non-blank byte: " a b\r\n" has them at 1 and 3, so the length is 3 - 1 + 1 = 3 and "a
// b" is left. The result points into `text`, so a caller that trims a temporary must copy the
// result within the same expression.
std::string_view trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The view shares the window's bytes and copies nothing, so it is valid only while the underlying
// text is.
std::string_view viewOf(const ZString& window) {
  return std::string_view(window.getData(), static_cast<size_t>(window.end() - window.getData()));
}

std::string mstringText(const MString& text) {
  return std::string(text.getData(), static_cast<size_t>(text.end() - text.getData()));
}

// The value with its encoded words decoded one by one; `undecoded` counts those left as written.
std::string decodeWords(const std::string& value, int* undecoded = nullptr) {
  // An encoded word starts with "=?", so a value without it is returned as it stands. `undecoded`
  // is not written on this path, so the caller must set its counter to 0 first.
  if (value.find("=?") == std::string::npos) return value;
  MString out;
  int left = ostrel::EncodedWords::decodeLenient(ZString(value.data(), value.size()), out);
  if (undecoded != nullptr) *undecoded = left;
  return mstringText(out);
}

}  // namespace

// --- Parsing and walking -------------------------------------------------------------------------

struct MailMessage::State {
  // Kept because the defect offsets are computed by subtracting its start from pointers into the
  // text.
  std::string_view text;
  // Owns the library's entities that `Entity::source` points to, so it must stay in place as long
  // as `entities` is used.
  std::unique_ptr<IMFMessage> message;
  std::vector<Entity> entities;
  // Has a meaning only while `ok` is false.
  Defect failure{0, ""};
  bool ok = false;
};

// Either fills `entities` and sets `ok`, or records one failure and leaves `entities` empty.
// Callers must check parsed() before they take the first entity.
MailMessage::MailMessage(std::string_view text) : state(std::make_unique<State>()) {
  state->text = text;
  ZString in(text.data(), text.size());
  try {
    state->message =
        std::make_unique<IMFMessage>(in, IMFMessage::BodyEnd::endOfText, ostrel::IMFReadMode::mail);
  } catch (const ostrel::Exception& exception) {  // only limits of the library's resources
    // The distance the cursor of `in` has moved from the start of the text is taken as the place
    // of the failure.
    state->failure = Defect{static_cast<size_t>(in.getCursor() - text.data()), exception.text};
    return;
  }
  state->ok = true;
  // The walk's order is kept, and the commands rely on it: the message itself comes first, at
  // depth 0. The address of each entity is stored, not a copy.
  for (const IMFEntity& entity : state->message->walk())
    state->entities.push_back(Entity{entity.getDepth(), entity.getHeaders(),
                                     viewOf(entity.getContent()),
                                     entity.isMultipart() || entity.isMessage(), &entity});
}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
MailMessage::~MailMessage() = default;

bool MailMessage::parsed() const { return state->ok; }
const Defect& MailMessage::parseFailure() const { return state->failure; }
const std::vector<Entity>& MailMessage::entities() const { return state->entities; }

// Gathers from three sources for each entity: what the library recorded while reading, encoded
// words in header fields that do not decode, and what decoding the content turns up. The content
// is decoded anew on each call, just for its defects.
std::vector<Defect> MailMessage::defects() const {
  // A message that could not be read has no entities to go through, so its failure is the only
  // defect listed.
  if (!state->ok) return {state->failure};
  std::vector<Defect> found;
  auto offsetOf = [this](const char* at) { return static_cast<size_t>(at - state->text.data()); };
  for (const Entity& entity : state->entities) {
    for (const IMFDefect& defect : entity.source->getDefects())
      found.push_back({defect.offset, defect.text});
    // Encoded words that cannot be decoded are left as written when the field is read.
    for (const IMFHeader& header : entity.headers) {
      // Starts at 0 because decodeWords leaves it alone when the value has no "=?".
      int undecoded = 0;
      decodeWords(header.getUnfoldedValue(), &undecoded);
      // A field gives one defect however many of its words are left, placed at the start of the
      // field's name.
      if (undecoded > 0)
        found.push_back({offsetOf(header.getKey().getData()),
                         header.getKey().str() + ": " +
                             IMFDefect::describe(IMFDefect::Kind::invalidEncodedWord)});
    }
    // A container's parts come up as entities of their own, so their content is decoded there and
    // not here as well.
    if (entity.multipart) continue;
    std::vector<IMFDefect> decoding;
    // Text also goes through the charset conversion, so an unknown charset is found here; for
    // other types only the transfer encoding is undone.
    if (entity.source->getMediaType().starts_with("text/"))
      entity.source->getDecodedText(decoding);
    else
      entity.source->getDecodedContent(decoding);
    for (const IMFDefect& defect : decoding) found.push_back({defect.offset, defect.text});
  }
  // The entity loop appends by source, not by position, hence the sort. It is stable so that
  // defects at the same offset stay in the order they were found.
  std::stable_sort(found.begin(), found.end(),
                   [](const Defect& a, const Defect& b) { return a.offset < b.offset; });
  return found;
}

// --- Headers and parameters ----------------------------------------------------------------------

const IMFHeader* findHeader(std::span<const IMFHeader> headers, std::string_view name) {
  // Both names are lowered for the comparison, so "SUBJECT" finds "Subject". With repeated fields
  // the first one wins.
  for (const IMFHeader& header : headers)
    if (lower(viewOf(header.getKey())) == lower(name)) return &header;
  return nullptr;
}

std::string decodedValue(const IMFHeader& header) {
  // The trimmed view points into the temporary that decodeWords returns; the std::string copies it
  // before that temporary is destroyed at the end of the statement.
  return std::string(trim(decodeWords(header.getUnfoldedValue())));
}

std::string mediaType(const Entity& entity) { return entity.source->getMediaType(); }

std::string charsetOf(const Entity& entity) { return entity.source->getCharset(); }

std::string transferEncoding(const Entity& entity) {
  const IMFHeader* header = findHeader(entity.headers, "Content-Transfer-Encoding");
  std::string encoding = header == nullptr ? "" : lower(trim(header->getUnfoldedValue()));
  // A field that is there but blank counts as missing.
  return encoding.empty() ? "7bit" : encoding;
}

std::string fileName(const Entity& entity) { return entity.source->filename().value_or(""); }

// "attachment" decides for itself, even without a file name, and "inline" rules an entity out even
// with one. Anything else, an empty disposition included, is an attachment only when it has a file
// name. Containers are never one.
bool isAttachment(const Entity& entity) {
  if (entity.multipart) return false;
  std::string disposition =
      lower(viewOf(entity.source->getHeader(ZString("Content-Disposition"), true)));
  disposition = std::string(trim(disposition));
  if (disposition == "attachment") return true;
  return disposition != "inline" && !fileName(entity).empty();
}

// --- Content ------------------------------------------------------------------------------------

std::string decodedContent(const Entity& entity) {
  // Collected only because the call asks for a list, then dropped; MailMessage::defects is where
  // they are reported.
  std::vector<IMFDefect> defects;
  return mstringText(entity.source->getDecodedContent(defects));
}

std::string decodedText(const Entity& entity, bool* unknownCharset) {
  std::vector<IMFDefect> defects;
  std::string text = mstringText(entity.source->getDecodedText(defects));
  // When given, the flag is written either way, so the caller need not clear it first.
  if (unknownCharset != nullptr)
    *unknownCharset = std::any_of(defects.begin(), defects.end(), [](const IMFDefect& defect) {
      return defect.kind == IMFDefect::Kind::unknownCharset;
    });
  return text;
}

// --- mbox ---------------------------------------------------------------------------------------

bool isMbox(std::string_view text) { return text.starts_with("From "); }

// The windows point into `text` and copy nothing. Callers depend on that: they subtract the start
// of the text from a window's start to get its offset in the file.
std::vector<std::string_view> splitMbox(std::string_view text) {
  ostrel::IMFMbox mbox(ZString(text.data(), text.size()));
  std::vector<std::string_view> messages;
  for (ZString message; mbox.next(message);) messages.push_back(viewOf(message));
  // The empty line an mbox writer puts after every message belongs to no message, the last
  // one's included.
  if (!messages.empty()) {
    std::string_view& last = messages.back();
    // Only one line end is removed, so the message's own last line stays ended: "Hi\n\n" becomes
    // "Hi\n", and with CR LF two bytes go instead of one.
    if (last.ends_with("\r\n\r\n"))
      last.remove_suffix(2);
    else if (last.ends_with("\n\n"))
      last.remove_suffix(1);
  }
  return messages;
}

// Returns a copy, which is shorter by one byte for each '>' removed, so offsets in it no longer
// match the mbox.
std::string unquoteMbox(std::string_view message) {
  return mstringText(ostrel::IMFMbox::unquoted(ZString(message.data(), message.size()),
                                               ostrel::IMFMbox::Format::mboxrd));
}

}  // namespace tool
