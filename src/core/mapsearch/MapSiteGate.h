#pragma once

#include "IMapPage.h"

#include <QString>
#include <stop_token>

// What the map site may show instead of the map: its consent page (another host of the site, with
// a form of buttons) or its "unusual traffic" page with a challenge to solve.
namespace MapSiteGate {

enum class Gate
{
    None,
    Consent,
    Blocked
};

// The page script that tells the three apart; it answers "consent", "blocked" or "".
QString ProbeScript();
Gate Probe(IMapPage& page, int timeoutMs, const std::stop_token& stop);

// Clicks the consent form's button for the answer ("reject" or "accept"). False when the page has
// no such button.
bool Answer(IMapPage& page, const QString& answer, int timeoutMs, const std::stop_token& stop);

// The banner of a block, in the chosen language.
QString BlockedText();
QString ConsentUnansweredText();

} // namespace MapSiteGate
