// One message from the browser through the DevTools client's real dispatch, once as a WebSocket
// message and once as bytes read from the DevTools pipe (which cuts them at NUL bytes): reply and
// event routing, the browser's event handling and an attached page's, with four requests waiting
// for replies. A message of the wrong shape is dropped; nothing may escape the handler.

#include <QCoreApplication>

#include <string_view>

#include "devtools/testing/handle_message.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::core_application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    devtools::detail::handle_message_for_fuzzing(text, devtools::detail::FedOver::WebSocket);
    devtools::detail::handle_message_for_fuzzing(text, devtools::detail::FedOver::Pipe);
    // What the client left to deleteLater goes now, inside this input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
