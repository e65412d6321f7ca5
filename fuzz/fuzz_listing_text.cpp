// The listing's text rules: price and client name from a title (first line) and an entry's
// rendered text (the rest), and the client link's text.

#include <cmath>

#include "browser/listing_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [title, entry_text] = fuzz::two_texts(data, size);
    if (const auto price = browser::listing_price(title, entry_text)) {
        if (std::isnan(*price) || *price < 0) {
            fuzz::fail("a listed price that is negative or NaN");
        }
    }
    for (const auto cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        if (const auto name = browser::client_name_from_text(entry_text, cs)) {
            if (name->isEmpty()) {
                fuzz::fail("an announced client name that is empty");
            }
        }
    }
    (void)browser::client_name_from_link_text(title);
    const auto client = browser::listing_client_name(entry_text, title);
    (void)browser::make_question_record(title, browser::listing_url(title), QStringLiteral("0"),
                                        entry_text, QString(),
                                        browser::listing_price(title, entry_text), client);
    (void)browser::trim_white_space(entry_text);
    return 0;
}
