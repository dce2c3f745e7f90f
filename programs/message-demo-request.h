// The request header block that message-demo parses: fifteen fields of a browser's page
// request, each "name: value" CR LF, then the empty line.
#ifndef OSTREL_MESSAGE_DEMO_REQUEST_H
#define OSTREL_MESSAGE_DEMO_REQUEST_H

namespace ostrel {

inline constexpr const char* messageDemoRequest =
    "Host: intranet.vexal.test:8080\r\n"
    "Connection: keep-alive\r\n"
    "Cache-Control: max-age=0\r\n"
    "sec-ch-ua: \" Not;A Brand\";v=\"99\", \"Chromium\";v=\"124\", \"Brisk\";v=\"124\"\r\n"
    "sec-ch-ua-mobile: ?0\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
    "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7\r\n"
    "Sec-Fetch-Site: none\r\n"
    "Sec-Fetch-Mode: navigate\r\n"
    "Sec-Fetch-User: ?1\r\n"
    "Sec-Fetch-Dest: document\r\n"
    "Accept-Encoding: gzip, deflate, br\r\n"
    "Accept-Language: en-US,en;q=0.9,de;q=0.8,fr;q=0.7\r\n"
    "Cookie: visit_id=2.1.1718203344.481\r\n"
    "\r\n";

}  // namespace ostrel

#endif  // OSTREL_MESSAGE_DEMO_REQUEST_H
