#pragma once

#include <string_view>

namespace devtools::detail {

// How the fed bytes reach the connection: as one WebSocket text message, or as bytes read from
// the DevTools pipe (cut at every NUL byte, the last message ended by one added here).
enum class FedOver { WebSocket, Pipe };

// Feeds one text message to the DevTools client as if the browser had sent it over `over`, and
// runs it through the real dispatch: the connection's reply and event routing,
// the browser's event handler and the event handler of one attached page (session "S", target
// "T", main frame "F", with a document "L" already committed). Requests with ids 1 to 4 are
// waiting when the message arrives: 1 a bare command, 2 the page's title read, 3 the first step
// of a selector query, 4 the first step of going back; a reply of any shape may settle them.
//
// Needs a QCoreApplication. Returns normally for every input: a message of the wrong shape is
// dropped (logged at debug level) and fails at most the waiting request it answers, with
// devtools::Error. Anything else escaping (or a waiting operation failing with another kind of
// error, which aborts) is a fault of the client. Every call starts afresh; nothing is kept.
void handle_message_for_fuzzing(std::string_view text, FedOver over = FedOver::WebSocket);

}  // namespace devtools::detail
