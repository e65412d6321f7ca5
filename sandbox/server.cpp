/*
 * Runs an HTTP server on the loopback address that can go down and come back on the same port,
 * answer slowly or leave a response unfinished, while new questions are added on a timer. start()
 * opens a listener, whose worker threads pass each request through serve() to the route table, and
 * a scheduler thread that sleeps until the next outage, return or feed tick. Workers, scheduler
 * and public methods share the market state under one mutex, `mu`; methods ending in _locked
 * expect it to be held already. stop() ends the scheduler before the listener, after which start()
 * may be called again.
 */
#include "sandbox/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sandbox/market.h"
#include "sandbox/routes.h"

namespace sandbox {

using Clock = std::chrono::steady_clock;

namespace {

constexpr char HOST[] = "127.0.0.1";

}  // namespace

// The listener, the schedule of outages and feed ticks, and the state they serve. Requests go
// through the route table (sandbox/routes.h) to the areas' handlers (sandbox/areas/).
struct Server::Impl {
    enum class EventKind { OutageBegin, FeedTick };
    // An outage carries its length, not its end, because the end is counted from the moment the
    // scheduler acts on it.
    struct Event {
        Clock::time_point when;
        EventKind kind;
        std::chrono::milliseconds duration{0};
    };

    // Everything below is guarded by `mu`, except where noted.
    mutable std::mutex mu;
    Market market;
    // Empty means no feed; feed_next has a meaning only while this is set.
    std::optional<std::chrono::milliseconds> feed_interval;
    Clock::time_point feed_next;
    std::vector<Event> events;
    // Set while an outage is in force: the time at which the scheduler tries to bring the listener
    // back.
    std::optional<Clock::time_point> resume_at;
    bool quit = false;
    // Bumped whenever a listener goes away: slow and hanging responses of that listener wake
    // on `wake` and end, so stopping never waits for them.
    std::uint64_t generation = 0;
    std::condition_variable wake;
    std::condition_variable schedule_changed;
    std::unique_ptr<httplib::Server> http;
    std::thread listen_thread;

    // Owner-side state (start/stop), guarded by `life_mu`.
    std::mutex life_mu;
    std::thread scheduler;

    // Atomic so that the accessors and the wait in outage() can read them without taking `mu`.
    std::atomic<bool> running{false};
    std::atomic<bool> listening{false};
    // Keeps its value through an outage, which is how the listener comes back on the same port.
    std::atomic<std::uint16_t> port{0};

    // A loopback port bound but never listened on: a connection to it is refused at once, and
    // no other program can take the port while the socket is held.
    int refusing_socket = -1;
    std::uint16_t refusing_port = 0;

    // The callbacks go to the _locked methods, so a handler must hold `mu` when it calls them;
    // taking the mutex again inside would deadlock.
    areas::Context context{
        mu, market, [this](Scenario s) { load_locked(std::move(s)); },
        [this](std::chrono::milliseconds duration) { outage_now_locked(duration); },
        [this] { return refusing_port_locked(); }};

    ~Impl() {
        if (refusing_socket >= 0) {
            ::close(refusing_socket);
        }
    }

    // ---- scenario and schedule --------------------------------------------------------------

    void load_locked(Scenario s) {
        market.load(std::move(s));
        // Outages still waiting belong to the replaced scenario and are dropped. One already in
        // force runs to its end, since resume_at is left alone.
        events.erase(
            std::remove_if(events.begin(), events.end(),
                           [](const Event& e) { return e.kind == EventKind::OutageBegin; }),
            events.end());
        // Before start() nothing is scheduled here: start() does it with its own time as the base,
        // so the outage delays count from the start and not from the loading.
        if (running) {
            schedule_scenario_locked(Clock::now());
        }
    }

    void schedule_scenario_locked(Clock::time_point base) {
        for (const auto& o : market.scenario.faults.outages) {
            // Seconds become whole milliseconds, the rest cut off: after_seconds 1.5 and seconds
            // 0.25 give an outage 1500 ms after base that lasts 250 ms.
            events.push_back(
                {base + std::chrono::milliseconds(static_cast<long long>(o.after_seconds * 1000)),
                 EventKind::OutageBegin,
                 std::chrono::milliseconds(static_cast<long long>(o.seconds * 1000))});
        }
        if (market.scenario.feed.interval_seconds > 0) {
            feed_interval = std::chrono::milliseconds(
                static_cast<long long>(market.scenario.feed.interval_seconds * 1000));
            feed_next = base + *feed_interval;
        }
        schedule_changed.notify_all();
    }

    void outage_now_locked(std::chrono::milliseconds duration) {
        events.push_back({Clock::now(), EventKind::OutageBegin, duration});
        schedule_changed.notify_all();
    }

    // Creates the socket at the first call and gives the same port from then on. The fields are
    // set only once both bind and getsockname have succeeded, so a failed call leaves nothing
    // behind and the next one tries again.
    std::uint16_t refusing_port_locked() {
        if (refusing_socket >= 0) {
            return refusing_port;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            throw std::runtime_error(
                "Sandbox marketplace: no socket for the refused-connection fault");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname then tells which one it was.
        address.sin_port = 0;
        socklen_t size = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(fd);
            throw std::runtime_error(
                "Sandbox marketplace: cannot bind the refused-connection port");
        }
        refusing_socket = fd;
        refusing_port = ntohs(address.sin_port);
        return refusing_port;
    }

    // Runs one request of the listener of `gen`: the slow fault first, then the route, then
    // the hanging fault, which sends half the body and holds the rest until that listener ends.
    void serve(const httplib::Request& req, httplib::Response& res, std::uint64_t gen) {
        int delay;
        bool hang;
        {
            std::lock_guard lock(mu);
            delay = market.slow_delay(req.path);
            hang = market.hangs(req.path);
        }
        if (delay > 0) {
            std::unique_lock lock(mu);
            // The wait releases `mu`, so other requests go on meanwhile. It returns true only when
            // the generation has moved on, meaning this listener is going away; a plain timeout
            // returns false and the request proceeds.
            if (wake.wait_for(lock, std::chrono::milliseconds(delay),
                              [&] { return generation != gen; })) {
                res.status = 503;
                return;
            }
        }
        // Called without `mu` held; the context hands the mutex to the handlers.
        areas::Reply reply = route(context, req);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            res.set_header(name.c_str(), value);
        }
        if (!hang) {
            res.set_content(reply.body, reply.content_type.c_str());
            return;
        }
        // The provider runs after serve() has returned and is called repeatedly, so the body and
        // the flag live on the heap, shared by all copies of the lambda.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        auto sent = std::make_shared<bool>(false);
        res.set_chunked_content_provider(
            reply.content_type, [this, body, sent, gen](std::size_t, httplib::DataSink& sink) {
                if (!*sent) {
                    *sent = true;
                    // With a body of 1000 bytes the first call sends 500 and returns true to be
                    // called again; the second call blocks until the listener's generation ends,
                    // then returns false to break off the response.
                    sink.write(body->data(), body->size() / 2);
                    return true;
                }
                std::unique_lock lock(mu);
                wake.wait(lock, [&] { return generation != gen; });
                return false;
            });
    }

    // ---- listener and schedule ------------------------------------------------------------

    bool start_listener(std::uint16_t wanted) {
        auto server = std::make_unique<httplib::Server>();
        // Hanging responses hold a worker each; leave room for a browser's parallel requests.
        server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        // One request per connection: an idle kept-alive connection would outlive the listener
        // and let a request through during an outage (and hold up stopping).
        server->set_keep_alive_max_count(1);
        std::uint64_t gen;
        {
            // Requests of this listener compare against the generation read here, so a later
            // stop_listener() wakes them, but not those of a listener started afterwards.
            std::lock_guard lock(mu);
            gen = generation;
        }
        auto handler = [this, gen](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, gen);
        };
        server->Get(".*", handler);
        server->Post(".*", handler);
        int bound = -1;
        if (wanted == 0) {
            bound = server->bind_to_any_port(HOST);
        } else if (server->bind_to_port(HOST, wanted)) {
            bound = wanted;
        }
        if (bound <= 0) {
            return false;
        }
        httplib::Server* raw = server.get();
        // The raw pointer stays valid for the thread's whole life: stop_listener() joins the
        // thread before the server object is destroyed.
        std::thread thread([raw] { raw->listen_after_bind(); });
        // stop() only takes effect once the accept loop runs.
        while (!raw->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(mu);
        http = std::move(server);
        listen_thread = std::move(thread);
        port = static_cast<std::uint16_t>(bound);
        listening = true;
        return true;
    }

    // Takes the listener out of the shared state under `mu`, but stops and joins it without the
    // lock, because requests still running need `mu` to finish. When the listener is already down,
    // only the generation moves on.
    void stop_listener() {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        {
            std::lock_guard lock(mu);
            server = std::move(http);
            thread = std::move(listen_thread);
            listening = false;
            // Must change before the notify below, as the waiting responses test it when they
            // wake.
            ++generation;
        }
        wake.notify_all();
        if (server) {
            server->stop();
            thread.join();
        }
    }

    // The scheduler thread's loop: it sleeps until the earliest of the return time, the pending
    // events and the next feed tick, then handles whatever is due. Everything is worked out anew
    // on each pass, so early or spurious wake-ups do no harm.
    void run_schedule() {
        std::unique_lock lock(mu);
        while (!quit) {
            std::optional<Clock::time_point> next = resume_at;
            for (const auto& e : events) {
                next = next ? std::min(*next, e.when) : e.when;
            }
            if (feed_interval) {
                next = next ? std::min(*next, feed_next) : feed_next;
            }
            if (next) {
                schedule_changed.wait_until(lock, *next);
            } else {
                schedule_changed.wait(lock);
            }
            if (quit) {
                break;
            }
            const auto now = Clock::now();
            bool go_down = false;
            for (auto it = events.begin(); it != events.end();) {
                if (it->when <= now && it->kind == EventKind::OutageBegin) {
                    go_down = true;
                    const auto until = now + it->duration;
                    // Overlapping outages merge into the later end: with a return due at 15 s, an
                    // outage of 1 s beginning at 12 s changes nothing, while one of 5 s moves the
                    // return to 17 s.
                    resume_at = resume_at ? std::max(*resume_at, until) : until;
                    it = events.erase(it);
                } else {
                    ++it;
                }
            }
            // An outage that begins while the listener is down only extends the downtime and is
            // not counted in the record.
            if (go_down && listening) {
                market.record.outages += 1;
                // stop_listener() locks `mu` itself and waits for requests that may need it, so it
                // cannot be called with the lock held.
                lock.unlock();
                stop_listener();
                lock.lock();
            }
            // `quit` is tested again because stop() may have set it while the lock was released
            // above.
            if (resume_at && Clock::now() >= *resume_at && !quit) {
                lock.unlock();
                const bool up = start_listener(port);
                lock.lock();
                if (up) {
                    resume_at.reset();
                } else {
                    // The port is not free yet; try again shortly.
                    resume_at = Clock::now() + std::chrono::milliseconds(100);
                }
            }
            if (feed_interval && Clock::now() >= feed_next) {
                market.add_feed_question();
                // Counted from the planned time, not from now, so ticks do not drift: with a 1 s
                // interval, a tick due at 10.0 s and handled at 10.3 s puts the next at 11.0 s.
                // Missed ticks are made up one per pass.
                feed_next += *feed_interval;
            }
        }
    }
};

Server::Server(Scenario scenario) : impl_(std::make_unique<Impl>()) {
    load_scenario(std::move(scenario));
}

Server::~Server() {
    stop();
}

// Returns the port actually bound, which matters when `port` is 0. Throws when already running or
// when the port cannot be bound; in the latter case the server stays stopped and start() may be
// tried again.
std::uint16_t Server::start(std::uint16_t port) {
    std::lock_guard life(impl_->life_mu);
    if (impl_->running) {
        throw std::runtime_error("Sandbox marketplace is already running");
    }
    {
        std::lock_guard lock(impl_->mu);
        impl_->quit = false;
        // A return time left from an outage that stop() cut short would otherwise make the new
        // scheduler open a second listener.
        impl_->resume_at.reset();
    }
    if (!impl_->start_listener(port)) {
        throw std::runtime_error("Sandbox marketplace cannot listen on " + std::string(HOST) + ":" +
                                 std::to_string(port));
    }
    impl_->running = true;
    {
        std::lock_guard lock(impl_->mu);
        impl_->schedule_scenario_locked(Clock::now());
    }
    impl_->scheduler = std::thread([this] { impl_->run_schedule(); });
    return impl_->port;
}

// Does nothing when the server is not running, so the destructor can call it in any case.
void Server::stop() {
    std::lock_guard life(impl_->life_mu);
    if (!impl_->running) {
        return;
    }
    {
        std::lock_guard lock(impl_->mu);
        impl_->quit = true;
        impl_->events.clear();
        impl_->feed_interval.reset();
    }
    impl_->schedule_changed.notify_all();
    // The scheduler goes first: it may be bringing the listener back at this moment, and only
    // after the join is it certain that no new one appears behind stop_listener().
    impl_->scheduler.join();
    impl_->stop_listener();
    impl_->running = false;
}

bool Server::running() const {
    return impl_->running;
}
bool Server::listening() const {
    return impl_->listening;
}
std::uint16_t Server::port() const {
    return impl_->port;
}

std::string Server::address() const {
    return "http://" + std::string(HOST) + ":" + std::to_string(impl_->port);
}

std::string Server::url(const std::string& path) const {
    return address() + path;
}

void Server::load_scenario(Scenario scenario) {
    std::lock_guard lock(impl_->mu);
    impl_->load_locked(std::move(scenario));
}

std::string Server::add_question(Question question) {
    std::lock_guard lock(impl_->mu);
    return impl_->market.add_question(std::move(question));
}

// Returns a copy, which stays valid while requests and the feed change the market.
std::vector<Question> Server::questions() const {
    std::lock_guard lock(impl_->mu);
    return impl_->market.questions;
}

void Server::add_verification(Verification verification) {
    std::lock_guard lock(impl_->mu);
    impl_->market.episodes.emplace_back(std::move(verification));
}

void Server::clear_verifications() {
    std::lock_guard lock(impl_->mu);
    impl_->market.episodes.clear();
}

// A delay of 0 is accepted and has no effect, since serve() waits only above 0. These entries are
// kept apart from the scenario's own slow list, so clear_slow() leaves that one as it is.
void Server::add_slow(SlowPath slow) {
    if (slow.delay_ms < 0) {
        throw std::invalid_argument("sandbox: a slow path's delay must not be negative");
    }
    std::lock_guard lock(impl_->mu);
    impl_->market.run_time_slow.push_back(std::move(slow));
}

void Server::clear_slow() {
    std::lock_guard lock(impl_->mu);
    impl_->market.run_time_slow.clear();
}

// Replaces the whole list; an empty one ends all renaming.
void Server::set_renamed(std::vector<Renamed> renamed) {
    std::lock_guard lock(impl_->mu);
    impl_->market.scenario.faults.renamed = std::move(renamed);
}

void Server::refuse(RefusedPath refused) {
    std::lock_guard lock(impl_->mu);
    impl_->market.refuse(std::move(refused));
}

// Leaves the work to the scheduler and waits without `mu`, which the scheduler needs. If the
// listener is already down it returns at once, and the request can only extend that outage.
void Server::outage(std::chrono::milliseconds duration) {
    {
        std::lock_guard lock(impl_->mu);
        if (!impl_->running) {
            throw std::runtime_error("Sandbox marketplace is not running");
        }
        impl_->outage_now_locked(duration);
    }
    // Return once the listener is down, so the caller's next request already meets the outage.
    while (impl_->listening) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Server::start_feed(std::chrono::milliseconds interval) {
    // With an interval of 0 the next tick would never move past the present and the scheduler
    // would add questions without pause.
    if (interval.count() <= 0) {
        throw std::invalid_argument("sandbox: the feed interval must be positive");
    }
    {
        std::lock_guard lock(impl_->mu);
        impl_->feed_interval = interval;
        impl_->feed_next = Clock::now() + interval;
    }
    impl_->schedule_changed.notify_all();
}

void Server::stop_feed() {
    std::lock_guard lock(impl_->mu);
    // The scheduler needs no wake-up: at the old tick time it finds no interval and goes back to
    // sleep.
    impl_->feed_interval.reset();
}

Record Server::record() const {
    std::lock_guard lock(impl_->mu);
    return impl_->market.record;
}

void Server::clear_record() {
    std::lock_guard lock(impl_->mu);
    impl_->market.record = Record{};
}

}  // namespace sandbox
