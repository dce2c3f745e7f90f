// Encodes and decodes text with the MString conversions: hexadecimal, Base64 (RFC 4648), form
// encoding (the one of HTML forms and URL query strings) and backslash escaping.
//
// Each conversion returns a new MString made from the whole content and leaves its source as
// it was. MString holds any bytes, zero bytes included, so binary data goes through unharmed.
#include <ostrel/Exception.h>
#include <ostrel/MString.h>

#include <iostream>
#include <string>

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "encodings: wrong result: " << what << '\n';
    ++failures;
  }
}

}  // namespace

int main() {
  using ostrel::MString;

  struct Sample {
    std::string text, hex, base64, form;
  };
  const Sample samples[] = {
      {"Hi!", "486921", "SGkh", "Hi%21"},
      {"Ma", "4D61", "TWE=", "Ma"},  // Base64 pads a short last group with '='
      {"Ann Lee & K\xC3\xB6ln", "416E6E204C65652026204BC3B66C6E", "QW5uIExlZSAmIEvDtmxu",
       "Ann+Lee+%26+K%C3%B6ln"},
      {std::string("\x00\xFF\n", 3), "00FF0A", "AP8K", "%00%FF%0A"},  // bytes, not text
  };

  for (const Sample& sample : samples) {
    MString text(sample.text);
    MString hex = text.toHex();
    MString base64 = text.toBase64();
    MString form = text.toCGI();
    std::cout << "hex " << hex << "  base64 " << base64 << "  form " << form << '\n';

    expect(hex.str() == sample.hex, "toHex of " + sample.hex);
    expect(base64.str() == sample.base64, "toBase64 of " + sample.hex);
    expect(form.str() == sample.form, "toCGI of " + sample.hex);
    // Each decoder gives back the original bytes.
    expect(hex.fromHex().str() == sample.text, "fromHex of " + sample.hex);
    expect(base64.fromBase64().str() == sample.text, "fromBase64 of " + sample.base64);
    expect(form.fromCGI().str() == sample.text, "fromCGI of " + sample.form);
  }

  // Hex digits may come in either case; an odd number of them is an error.
  expect(MString("c3b6").fromHex().str() == "\xC3\xB6", "fromHex in lower case");
  try {
    MString("ABC").fromHex();
    expect(false, "fromHex of an odd number of digits throws");
  } catch (const ostrel::Exception& e) {
    expect(e.text == "conversion from hex requires even number of characters.", e.text);
  }

  // A form field as a browser sends it: '+' is a blank, %XX a byte.
  expect(MString("caf%C3%A9+au+lait").fromCGI().str() == "caf\xC3\xA9 au lait", "form field");

  // Backslash escaping puts a backslash before \ ' " . and the zero byte; fromBinary undoes it
  // and also reads \r, \n and \0.
  MString quoted(std::string("it's \"1.5\"\\", 11));
  MString escaped = quoted.toBinary();
  std::cout << "escaped " << escaped << '\n';
  expect(escaped.str() == "it\\'s \\\"1\\.5\\\"\\\\", "toBinary");
  expect(escaped.fromBinary().str() == quoted.str(), "fromBinary of toBinary");
  expect(MString("a\\r\\nb\\0").fromBinary().str() == std::string("a\r\nb\0", 5), "\\r \\n \\0");

  return failures == 0 ? 0 : 1;
}
