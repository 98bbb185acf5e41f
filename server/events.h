// The tournament calendar the server hands out, read from the host's JSON file. Start and end may be absolute
// ("2026-03-01T18:00:00Z", with an optional +hh:mm offset) or relative to the moment the file is read
// ("+2h", "-30m", "+1d12h"), so a test fixture or a rolling calendar stays live.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the server itself needs of an event: garages enter it, searches queue for it, boards are kept per id.
struct EventInfo {
    std::string id;
    int laps = 1;
    int64_t start = 0;  // ms since 1970
    int64_t end = 0;
};

struct EventsFile {
    std::string json = "[]";  // the "events" array as sent to clients, events sorted by start
    int count = 0;
    std::vector<EventInfo> list;  // the same events in the same order
    std::vector<std::string> warnings;  // one line per event left out, for the host's log
};

// Milliseconds since 1970 of an absolute or relative time text; false when it reads as neither.
bool parseEventTime(const std::string& text, int64_t nowMs, int64_t& out);
// "YYYY-MM-DDTHH:MM:SSZ" of a time in ms since 1970 (whole seconds).
std::string isoTime(int64_t ms);

// Reads the events file: an array of event objects, or an object with such an array in "events". Events with a
// bad id or times are left out with a warning; the art flags follow the pictures present in `artDir`.
bool loadEvents(const std::filesystem::path& file, const std::filesystem::path& artDir, int64_t nowMs,
                EventsFile& out, std::string* err);

// The picture file of an event ("art" or "logo") in `artDir`, empty when the id or name is not valid or there is
// none. `contentType` is set from the file's ending.
std::filesystem::path artFile(const std::filesystem::path& artDir, const std::string& id, const std::string& pic,
                              std::string* contentType);

// The event with this id, or null.
const EventInfo* findEventInfo(const EventsFile& f, const std::string& id);

// Ids go into art paths: 1-64 of 0-9, A-Z, a-z, "_" and "-".
bool validEventId(const std::string& id);
