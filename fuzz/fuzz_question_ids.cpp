// Question addresses: the canonical form, the identifier and the listing's record address.

#include "browser/listing_text.h"
#include "browser/question_ids.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString url = fuzz::text(data, size);
    (void)browser::normalize_url(url);
    if (browser::extract_question_id(url).isEmpty()) {
        fuzz::fail("an address gave an empty question identifier");
    }
    (void)browser::listing_url(url);
    return 0;
}
