// message-demo: parses a browser's request header block with IMFMessage and exits quietly.
// A parse failure is not caught, so the program would end abnormally.
#include "IMFMessage.h"
#include "ZString.h"
#include "message-demo-request.h"

int main() {
  ostrel::ZString buffer(ostrel::messageDemoRequest);
  ostrel::IMFMessage message(buffer);
  return 0;
}
