// The mail commands' use of the library: parsing, walking, decoding, parameters, mbox.
#include "MailBridge.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <map>

#include "Base64.h"
#include "EncodedWords.h"
#include "Exception.h"
#include "IMFMessage.h"
#include "IMFMultipart.h"
#include "IMFPart.h"
#include "MString.h"
#include "QuotedPrintable.h"

namespace tool {

using ostrel::IMFHeader;
using ostrel::IMFMessage;
using ostrel::IMFMultipart;
using ostrel::IMFPart;
using ostrel::MString;
using ostrel::ZString;

namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string_view trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool sameName(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string_view viewOf(const ZString& window) {
  return std::string_view(window.getData(), static_cast<size_t>(window.end() - window.getData()));
}

std::string mstringText(const MString& text) {
  return std::string(text.getData(), static_cast<size_t>(text.end() - text.getData()));
}

// The value before its first ';' (outside quotes).
std::string_view mainValue(std::string_view value) {
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"') quoted = !quoted;
    if (value[i] == ';' && !quoted) return trim(value.substr(0, i));
  }
  return trim(value);
}

struct RawParameter {
  std::string name;  // in lower case
  std::string value;
};

// The parameters after the main value: name=token or name="quoted string" (escapes removed).
std::vector<RawParameter> rawParameters(std::string_view value) {
  std::vector<RawParameter> parameters;
  size_t i = 0;
  bool quoted = false;
  for (; i < value.size(); ++i) {
    if (value[i] == '"') quoted = !quoted;
    if (value[i] == ';' && !quoted) break;
  }
  while (i < value.size()) {
    while (i < value.size() &&
           (value[i] == ';' || std::isspace(static_cast<unsigned char>(value[i]))))
      ++i;
    size_t nameStart = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
    RawParameter parameter{lower(trim(value.substr(nameStart, i - nameStart))), ""};
    if (i < value.size() && value[i] == '=') {
      ++i;
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      if (i < value.size() && value[i] == '"') {
        for (++i; i < value.size() && value[i] != '"'; ++i) {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          parameter.value += value[i];
        }
        if (i < value.size()) ++i;
        while (i < value.size() && value[i] != ';') ++i;
      } else {
        size_t start = i;
        while (i < value.size() && value[i] != ';') ++i;
        parameter.value = trim(value.substr(start, i - start));
      }
    }
    if (!parameter.name.empty()) parameters.push_back(std::move(parameter));
  }
  return parameters;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::string decodeWords(std::string_view text, int* undecoded = nullptr,
                        std::string* failure = nullptr) {
  if (text.find("=?") == std::string_view::npos) return std::string(text);
  MString out;
  try {
    int left = ostrel::EncodedWords::decode(ZString(text.data(), text.size()), out);
    if (undecoded != nullptr) *undecoded = left;
  } catch (const ostrel::Exception& exception) {
    if (failure != nullptr) *failure = exception.text;
    return std::string(text);
  }
  return mstringText(out);
}

std::string headerValue(const Entity& entity, std::string_view field) {
  const IMFHeader* header = findHeader(entity.headers, field);
  return header == nullptr ? std::string() : header->getUnfoldedValue();
}

}  // namespace

// --- Parsing and walking -------------------------------------------------------------------------

struct MailMessage::State {
  std::string_view text;
  std::unique_ptr<IMFMessage> message;
  std::vector<Entity> entities;
  std::vector<Defect> readDefects;
  Defect failure{0, ""};
  bool ok = false;

  void addParts(std::span<const IMFPart> parts) {
    for (const IMFPart& part : parts) {
      entities.push_back(Entity{part.getDepth(), part.getHeaders(), viewOf(part.getContent()),
                                part.isMultipart(), &part});
      if (part.isMultipart()) {
        if (!part.hasCloseDelimiter()) missingClose(viewOf(part.getContent()));
        addParts(part.getParts());
      }
    }
  }
  void missingClose(std::string_view content) {
    readDefects.push_back(
        {offsetOf(content.data() + content.size()), "multipart body without its close delimiter"});
  }
  size_t offsetOf(const char* at) const { return static_cast<size_t>(at - text.data()); }
};

MailMessage::MailMessage(std::string_view text) : state(std::make_unique<State>()) {
  state->text = text;
  std::string_view message = text;
  if (message.starts_with("From ")) {  // an mbox separator line: not a header field
    size_t end = message.find('\n');
    message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
  }
  ZString in(message.data(), message.size());
  try {
    state->message = std::make_unique<IMFMessage>(in, IMFMessage::BodyEnd::endOfText);
  } catch (const ostrel::Exception& exception) {
    state->failure = Defect{state->offsetOf(in.getCursor()), exception.text};
    state->readDefects.push_back(state->failure);
    return;
  }
  state->ok = true;
  const IMFMessage& parsed = *state->message;
  std::string_view body;
  if (parsed.getBody() != nullptr) body = viewOf(*parsed.getBody());
  auto* multipart = dynamic_cast<const IMFMultipart*>(parsed.getBody());
  state->entities.push_back(Entity{0, std::span<const IMFHeader>(parsed.getHeaders()), body,
                                   multipart != nullptr, &parsed});
  if (multipart != nullptr) {
    if (!multipart->hasCloseDelimiter()) state->missingClose(body);
    state->addParts(multipart->getParts());
  }
}

MailMessage::~MailMessage() = default;

bool MailMessage::parsed() const { return state->ok; }
const Defect& MailMessage::parseFailure() const { return state->failure; }
const std::vector<Entity>& MailMessage::entities() const { return state->entities; }

std::vector<Defect> MailMessage::defects() const {
  std::vector<Defect> found = state->readDefects;
  for (const Entity& entity : state->entities) {
    for (const IMFHeader& header : entity.headers) {
      std::string value = header.getUnfoldedValue();
      int undecoded = 0;
      std::string failure;
      decodeWords(value, &undecoded, &failure);
      std::string name = header.getKey().str();
      if (!failure.empty())
        found.push_back({state->offsetOf(header.getKey().getData()), name + ": " + failure});
      if (undecoded > 0)
        found.push_back({state->offsetOf(header.getKey().getData()),
                         name + ": encoded word in a charset that is not decoded"});
    }
    if (entity.multipart) continue;
    std::string why;
    decodedContent(entity, &why);
    if (!why.empty()) found.push_back({state->offsetOf(entity.content.data()), why});
    std::string charset = charsetOf(entity);
    if (!charset.empty() && !toUtf8("", charset)) {
      const IMFHeader* type = findHeader(entity.headers, "Content-Type");
      size_t at = type != nullptr ? state->offsetOf(type->getKey().getData())
                                  : state->offsetOf(entity.content.data());
      found.push_back({at, "unknown charset " + charset});
    }
  }
  return found;
}

// --- Headers and parameters ----------------------------------------------------------------------

const IMFHeader* findHeader(std::span<const IMFHeader> headers, std::string_view name) {
  for (const IMFHeader& header : headers)
    if (sameName(viewOf(header.getKey()), name)) return &header;
  return nullptr;
}

std::string decodedValue(const IMFHeader& header) {
  return std::string(trim(decodeWords(header.getUnfoldedValue())));
}

std::string mediaType(const Entity& entity) {
  std::string type = lower(mainValue(headerValue(entity, "Content-Type")));
  if (type.find('/') == std::string::npos) return "text/plain";
  return type;
}

std::string charsetOf(const Entity& entity) {
  std::optional<std::string> charset = parameter(entity, "Content-Type", "charset");
  if (charset && !charset->empty()) return lower(*charset);
  return mediaType(entity).starts_with("text/") ? "us-ascii" : "";
}

std::string transferEncoding(const Entity& entity) {
  std::string encoding = lower(trim(headerValue(entity, "Content-Transfer-Encoding")));
  return encoding.empty() ? "7bit" : encoding;
}

std::optional<std::string> parameter(const Entity& entity, std::string_view field,
                                     std::string_view name) {
  std::string key = lower(name);
  std::vector<RawParameter> parameters = rawParameters(headerValue(entity, field));
  // RFC 2231: name* (one extended value) or name*0, name*1*, ... (sections, '*' when encoded).
  std::map<int, std::pair<bool, std::string>> sections;
  std::optional<std::string> plain;
  for (const RawParameter& parameter : parameters) {
    if (parameter.name == key) {
      if (!plain) plain = parameter.value;
      continue;
    }
    if (!parameter.name.starts_with(key + "*")) continue;
    std::string rest = parameter.name.substr(key.size() + 1);
    if (rest.empty()) {
      sections.emplace(0, std::make_pair(true, parameter.value));
      continue;
    }
    bool encoded = rest.back() == '*';
    if (encoded) rest.pop_back();
    if (rest.empty() || rest.size() > 3 ||
        rest.find_first_not_of("0123456789") != std::string::npos)
      continue;
    sections.emplace(std::stoi(rest), std::make_pair(encoded, parameter.value));
  }
  if (!sections.empty() && sections.begin()->first == 0) {
    std::string bytes;
    std::string charset;
    int next = 0;
    for (const auto& [index, section] : sections) {
      if (index != next++) break;
      std::string_view text = section.second;
      if (section.first && index == 0) {
        size_t first = text.find('\'');
        size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
        if (second != std::string_view::npos) {
          charset = text.substr(0, first);
          text = text.substr(second + 1);
        }
      }
      bytes += section.first ? percentDecoded(text) : std::string(text);
    }
    if (charset.empty()) return bytes;
    std::optional<std::string> converted = toUtf8(bytes, charset);
    return converted ? *converted : bytes;
  }
  if (plain) return decodeWords(*plain);  // encoded words in a parameter: common, if not standard
  return std::nullopt;
}

std::string fileName(const Entity& entity) {
  std::optional<std::string> name = parameter(entity, "Content-Disposition", "filename");
  if (!name || name->empty()) name = parameter(entity, "Content-Type", "name");
  return name ? *name : std::string();
}

bool isAttachment(const Entity& entity) {
  if (entity.multipart) return false;
  std::string disposition = lower(mainValue(headerValue(entity, "Content-Disposition")));
  if (disposition == "attachment") return true;
  return disposition != "inline" && !fileName(entity).empty();
}

// --- Content ------------------------------------------------------------------------------------

std::string decodedContent(const Entity& entity, std::string* defect) {
  std::string encoding = transferEncoding(entity);
  std::string plain;  // without '-', '_' and blanks: "7-bit", "quoted printable" are common
  for (char c : encoding)
    if (c != '-' && c != '_' && c != ' ') plain += c;
  ZString content(entity.content.data(), entity.content.size());
  MString out;
  try {
    if (plain == "base64") {
      try {
        ostrel::Base64::decodeMime(content, out);
      } catch (const ostrel::Exception& exception) {
        // RFC 2045 section 6.8: characters outside the alphabet are ignored.
        std::string kept;
        for (char c : entity.content)
          if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')
            kept += c;
        while (kept.size() % 4 != 0) kept += '=';
        out = MString();
        ostrel::Base64::decodeMime(ZString(kept.data(), kept.size()), out);
        if (defect != nullptr) *defect = "Base64 content: " + exception.text;
      }
      return mstringText(out);
    }
    if (plain == "quotedprintable") {
      ostrel::QuotedPrintable::decode(content, out);
      return mstringText(out);
    }
  } catch (const ostrel::Exception& exception) {
    if (defect != nullptr) *defect = encoding + " content kept as written: " + exception.text;
    return std::string(entity.content);
  }
  if (plain != "7bit" && plain != "8bit" && plain != "8bits" && plain != "binary" &&
      defect != nullptr)
    *defect = "unknown transfer encoding " + encoding + "; content kept as written";
  return std::string(entity.content);
}

std::optional<std::string> toUtf8(std::string_view bytes, std::string_view charset) {
  std::string name = lower(charset);
  if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii")
    return std::string(bytes);
  iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  for (;;) {
    char* put = buffer;
    size_t room = sizeof buffer;
    size_t result = iconv(converter, inLeft > 0 ? &in : nullptr, &inLeft, &put, &room);
    out.append(buffer, static_cast<size_t>(put - buffer));
    if (result != static_cast<size_t>(-1)) {
      if (inLeft == 0) {
        // Flush any shift state (ISO-2022 charsets).
        put = buffer;
        room = sizeof buffer;
        iconv(converter, nullptr, nullptr, &put, &room);
        out.append(buffer, static_cast<size_t>(put - buffer));
        break;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    // An invalid or cut sequence: one replacement character for its first byte.
    out += "\xEF\xBF\xBD";
    ++in;
    --inLeft;
    if (inLeft == 0) break;
  }
  iconv_close(converter);
  return out;
}

// --- mbox ---------------------------------------------------------------------------------------

bool isMbox(std::string_view text) { return text.starts_with("From "); }

namespace {

// Whether `at` starts a separator line: "From " at the start or after an empty line.
bool separatorAt(std::string_view text, size_t at) {
  if (at == 0) return text.starts_with("From ");
  if (at < 2 || text[at - 1] != '\n') return false;
  return text[at - 2] == '\n' || (at >= 3 && text[at - 2] == '\r' && text[at - 3] == '\n');
}

// `message` without the empty line that ends it in an mbox.
std::string_view withoutFinalEmptyLine(std::string_view message) {
  if (message.ends_with("\r\n\r\n")) return message.substr(0, message.size() - 2);
  if (message.ends_with("\n\n")) return message.substr(0, message.size() - 1);
  return message;
}

}  // namespace

std::vector<std::string_view> splitMbox(std::string_view text) {
  std::vector<size_t> starts;
  if (separatorAt(text, 0)) starts.push_back(0);
  for (size_t at = text.find("\nFrom "); at != std::string_view::npos;
       at = text.find("\nFrom ", at + 1))
    if (separatorAt(text, at + 1)) starts.push_back(at + 1);
  std::vector<std::string_view> messages;
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t lineEnd = text.find('\n', starts[i]);
    size_t begin = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    if (begin > end) begin = end;
    messages.push_back(withoutFinalEmptyLine(text.substr(begin, end - begin)));
  }
  return messages;
}

std::string unquoteMbox(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find('\n', at);
    end = end == std::string_view::npos ? message.size() : end + 1;
    std::string_view line = message.substr(at, end - at);
    size_t quotes = line.find_first_not_of('>');
    if (quotes != std::string_view::npos && quotes > 0 && line.substr(quotes).starts_with("From "))
      line.remove_prefix(1);
    out += line;
    at = end;
  }
  return out;
}

}  // namespace tool
