// Views must not touch the heap: every token is a new view, so making, copying, assigning and
// destroying views, and scanning with them, is the library's hottest path. This binary counts
// allocations through its replaced global operator new.
#include <gtest/gtest.h>

#include <string>

#include "ZString.h"
#include "support/AllocationCount.h"

namespace {

using ostrel::ZString;
using ostrel::test::AllocationCount;

// Keeps results alive so the optimiser cannot drop the work under test.
volatile long sink = 0;

// This is the control for the tests below: their zero counts mean something only if the counter
// really sees allocations.
TEST(ZStringAllocation, CounterSeesHeapAllocations) {
  AllocationCount count;
  std::string* text = new std::string(100, 'x');
  sink = sink + static_cast<long>(text->size());
  delete text;
  // One allocation is for the string object itself and one for its 100 characters, which are too
  // many for a string's inline buffer.
  EXPECT_GE(count.made(), 2);
}

TEST(ZStringAllocation, MakingCopyingAssigningAndDestroyingViewsAllocatesNothing) {
  // The owner is built before counting starts, because its 39 characters may take a heap block of
  // their own.
  std::string owner = "Content-Type: text/plain; charset=utf-8";
  AllocationCount count;
  {
    ZString empty;
    ZString fromText("literal");
    ZString counted(owner.data(), owner.size());
    ZString fromString(owner);
    ZString copy(fromString);
    ZString assigned;
    assigned = copy;
    assigned = empty;
    assigned = fromText;
    ZString returned = copy.unparsed();
    sink =
        sink + static_cast<long>(returned.getLength() + assigned.getLength() + counted.getLength());
  }
  // The count is read after the inner block closes, so the destructors of all the views fall
  // inside the measured span too.
  EXPECT_EQ(count.made(), 0);
}

// All the calls on the text share one cursor, so each starts where the last one stopped and their
// order matters. Dropping or moving one changes what the later ones see.
TEST(ZStringAllocation, ScanningAllocatesNothing) {
  std::string owner =
      "GET /a/b?x=1 HTTP/1.1\r\nHost: example\r\n continued\r\n\r\n(a(b)c) [x] {y} \"q\" 42 -3.5";
  AllocationCount count;
  {
    ZString text(owner);
    ZString method = text.getTokenExclude(" ");
    text.skipWhitespace();
    ZString path = text.getTokenExclude(std::string(" "));  // a short string stays inline
    text.ifNext(" ");
    ZString version = text.goeol();
    // Returns "Host: example" and also steps over the folded line " continued", so the next call
    // meets the blank line.
    ZString host = text.goeolwithContinuation();
    text.goeol();
    ZString container = text.getContainer();
    text.skipWhitespace();
    // The cursor stands on '[' here, so the run of blanks is empty; this covers a token call that
    // takes nothing.
    ZString blanks = text.getTokenInclude(" ");
    // Skips "[x] {y} \"q\" " and returns 12, leaving the cursor on the number that the next call
    // reads.
    int offset = text.find("42");
    int value = text.asInteger();
    text.skipWhitespace();
    double number = text.asDouble();
    ZString before = text.parsed();
    ZString after = text.unparsed();
    ZString middle = before.substring(4, 5);
    ZString block = before.readBlock(3);
    before.ifNextIgnoreCase("/A");
    before.trim();
    ZString other("GET");
    method.ifEqualsCount(other);
    bool same = method == other && method.equals("GET") && !(method != "GET");
    sink = sink +
           static_cast<long>(method.getLength() + path.getLength() + version.getLength() +
                             host.getLength() + container.getLength() + blanks.getLength() +
                             after.getLength() + middle.getLength() + block.getLength()) +
           offset + value + static_cast<long>(number) + same + text.getLineNumberAtCursor() +
           text.compare(other) + text.boolValue();
  }
  EXPECT_EQ(count.made(), 0);
}

// Both loops end because each pass moves a cursor forward. The line has a cursor of its own, so
// reading its keys does not move the text. In "next line" there is no '=' or ';', so the key takes
// the whole line and the value is empty.
TEST(ZStringAllocation, ScanningWithoutPushAllocatesNothingAtAll) {
  std::string owner = "key=value;a=1;b=2\nnext line\n";
  AllocationCount count;
  {
    ZString text(owner);
    while (!text.eod()) {
      ZString line = text.goeol();
      while (!line.eod()) {
        ZString key = line.getTokenExclude("=;");
        line.ifNext("=");
        ZString value = line.getTokenExclude(";");
        line.ifNext(";");
        sink = sink + static_cast<long>(key.getLength() + value.getLength());
      }
    }
  }
  EXPECT_EQ(count.made(), 0);
}

// No count is checked here, only that the cursor goes from 1 to the end at 3 and back to 1.
TEST(ZStringAllocation, PushMayAllocateAndStillRestores) {
  ZString text("abc");
  text.incrementCursor(1);
  text.push();
  text.goeod();
  text.pop();
  EXPECT_EQ(text.getChar(), 'b');
}

}  // namespace
