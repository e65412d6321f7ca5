// The detail page's price from the price entry's raw text, and the reasons that print it.

#include <cmath>

#include "browser/bid_placement.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto price = browser::price_from_entry_text(fuzz::text(data, size))) {
        if (std::isnan(*price) || *price < 0) {
            fuzz::fail("a detail price that is negative or NaN");
        }
        (void)browser::budget_rejection_reason(*price, 10.0);
    }
    return 0;
}
