#include "online/art.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/http.h"
#include "online/image.h"
#include "online/net.h"
#include "online/tourney.h"
#include "render/gfx.h"

namespace {

constexpr int kArtWorkers = 2;
constexpr size_t kArtMaxBody = 4000000;

struct FetchJob {
    std::string key;
    std::string host, caFile, path;
    int port = 443;
};

struct Download {
    std::string key;
    bool ok = false;
    std::string body;
};

// The workers and what passes between them and the main thread, all under `lock`.
struct Pool {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<FetchJob> jobs;
    std::deque<Download> downloads;
    std::vector<std::thread> workers;
    std::vector<HttpGet*> running;  // the requests in flight, for halt to cut short
    bool stop = false;

    // Cancels what is queued or in flight and joins the workers; finished downloads are dropped.
    void halt() {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> l(lock);
            stop = true;
            jobs.clear();
            for (HttpGet* g : running) httpAbort(*g);
            ending.swap(workers);
        }
        wake.notify_all();
        for (std::thread& t : ending)
            if (t.joinable()) t.join();
        std::lock_guard<std::mutex> l(lock);
        downloads.clear();
    }
    // A run that ends without stopDownloads still joins its workers rather than leaving them running.
    ~Pool() { halt(); }
};

Pool pool;

// Main thread only.
std::map<std::string, int> eventImages;  // cache key -> overlay image id, -1 after a failure
std::map<std::string, bool> imageRequests;

void fetchWorker() {
    for (;;) {
        FetchJob job;
        HttpGet get;
        {
            std::unique_lock<std::mutex> l(pool.lock);
            pool.wake.wait(l, [] { return pool.stop || !pool.jobs.empty(); });
            if (pool.stop) return;
            job = std::move(pool.jobs.front());
            pool.jobs.pop_front();
            pool.running.push_back(&get);
        }
        get.host = job.host;
        get.port = job.port;
        get.caFile = job.caFile;
        get.path = job.path;
        get.maxBody = kArtMaxBody;
        const bool answered = httpGet(get);
        Download d;
        d.key = std::move(job.key);
        // A body past the limit or an empty one is a failure, as is any status but 200.
        d.ok = answered && get.status == 200 && !get.tooLong && !get.body.empty() && get.body.size() <= kArtMaxBody;
        if (d.ok) d.body = std::move(get.body);
        std::lock_guard<std::mutex> l(pool.lock);
        pool.running.erase(std::find(pool.running.begin(), pool.running.end(), &get));
        if (pool.stop) return;
        pool.downloads.push_back(std::move(d));
    }
}

// The version as a whole number for the key; the server's number is not trusted to fit.
std::string versionText(double v) {
    const double t = v == v ? std::clamp(v, -9.0e18, 9.0e18) : 0.0;
    return std::to_string(int64_t(t));
}

}  // namespace

std::string percentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace on {

int eventImage(const TourneyEvent& event, const std::string& pic) {
    const bool art = !pic.empty() && pic[0] == 'a';
    if (!(art ? event.art : event.logo)) return -1;
    const std::string key = event.id + "/" + pic + "/" + versionText(event.v);
    const auto cached = eventImages.find(key);
    if (cached != eventImages.end()) return cached->second;
    bool& requested = imageRequests[key];
    if (requested) return -1;
    requested = true;
    if (net.host.empty()) {
        eventImages[key] = -1;
        return -1;
    }
    FetchJob job;
    job.key = key;
    job.host = net.host;
    job.port = net.port;
    job.caFile = net.caFile;
    job.path = "/art/" + percentEncode(event.id) + "/" + percentEncode(pic);
    {
        std::lock_guard<std::mutex> l(pool.lock);
        pool.stop = false;
        pool.jobs.push_back(std::move(job));
        // Workers start with the first picture asked for, up to the pool's size.
        if (pool.workers.size() < size_t(kArtWorkers)) {
            try {
                pool.workers.emplace_back(fetchWorker);
            } catch (...) {
                // No thread to be had: an existing worker takes the job, or it stays queued until one exists.
            }
        }
    }
    pool.wake.notify_one();
    if (pool.workers.empty()) {
        // Not a single worker could be started: the picture fails rather than waiting for ever.
        std::lock_guard<std::mutex> l(pool.lock);
        pool.jobs.clear();
        eventImages[key] = -1;
    }
    return -1;
}

void pollDownloads() {
    for (;;) {
        Download d;
        {
            std::lock_guard<std::mutex> l(pool.lock);
            if (pool.downloads.empty()) return;
            d = std::move(pool.downloads.front());
            pool.downloads.pop_front();
        }
        int id = -1;
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        if (d.ok && decodeImage(d.body, pixels, w, h)) id = gfx.addImage(pixels.data(), w, h);
        eventImages[d.key] = id;
    }
}

int downloadsPending() {
    int n = 0;
    for (const auto& [key, requested] : imageRequests)
        if (requested && !eventImages.count(key)) ++n;
    return n;
}

void stopDownloads() {
    pool.halt();
    eventImages.clear();
    imageRequests.clear();
}

}  // namespace on
