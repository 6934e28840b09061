/*
 * Holds the installed catalogue lookup in an atomic pointer that Translated reads.
 */
#include "translate.h"

#include <atomic>

namespace {

std::atomic<k418::TextLookup> InstalledLookup{nullptr};

}  // namespace

namespace k418 {

std::string Translated(const char *context, const char *text)
{
    // The acquire load pairs with the release store in SetTextLookup.
    if (const TextLookup lookup = InstalledLookup.load(std::memory_order_acquire)) {
        std::string translated = lookup(context, text);
        // An empty translation falls back to the original text.
        if (!translated.empty())
            return translated;
    }
    return text;
}

void SetTextLookup(TextLookup lookup)
{
    InstalledLookup.store(lookup, std::memory_order_release);
}

}  // namespace k418
