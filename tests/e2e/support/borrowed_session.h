#pragma once

// A test's own browser tab as the runner's session: the runner drives the tab the test signed
// in, and the test ends the browser itself.

#include "async/task.h"
#include "browser/session.h"
#include "devtools/page.h"

namespace e2e {

class BorrowedSession : public browser::BrowserSession {
  public:
    explicit BorrowedSession(devtools::Page& page) : page_(page) {}
    devtools::Page& page() override { return page_; }
    async::Task<void> close() override { co_return; }

  private:
    devtools::Page& page_;
};

}  // namespace e2e
