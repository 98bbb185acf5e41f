// Tournament pictures ("art" and "logo"), fetched lazily over HTTPS from the game-server host by a small pool of
// workers, decoded on the main thread and registered with the 2D overlay. Screens poll: eventImage answers -1
// until the picture is ready (and for good after a failure).
#pragma once

#include <string>

struct TourneyEvent;

namespace on {

// The overlay image id of an event's picture ("a..." = art, else logo); -1 while not ready, after a failure, or
// when the event has no such picture. The first call for a key starts its download.
int eventImage(const TourneyEvent& event, const std::string& pic);
// Moves finished downloads into the cache (start of every tick).
void pollDownloads();
// At exit and in tests: cancels what is queued or in flight, joins the workers and forgets the cache (a picture
// asked for afterwards is fetched anew).
void stopDownloads();
// Pictures asked for whose download or decoding has not finished yet.
int downloadsPending();

}  // namespace on
