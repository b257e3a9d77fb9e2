/*
 * Looks up a variant's CSV key and table title by enum value, so both arrays must keep the enum's
 * order; variant_count is out of range.
 */
#include "variants.h"

namespace bench {

const char* variant_key(variant v)
{
    static const char* const keys[] = {"not_loaded", "returning_ref", "switch_off", "switch_on",
                                       "walking_ref"};
    return keys[v];
}

const char* variant_title(variant v)
{
    static const char* const titles[] = {"not loaded", "returning ref", "switch off", "switch on",
                                         "walking ref"};
    return titles[v];
}

} // namespace bench
