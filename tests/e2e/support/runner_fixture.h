#pragma once

// What every whole-run test binary sets up around its runs: an isolated environment, a copy of
// standard output, the engine log, a sandbox marketplace with the runner's accounts (its sign-in
// fields drop keys until they first lose focus; one account always meets a general sign-in
// error), fast pacing, and a browser profile that is
// signed in already. It keeps every run to the end, so the last case of a binary can search
// everything the runs reported, logged, printed and wrote for the passwords.

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "async/pacing.h"
#include "browser/testing/log_capture.h"
#include "browser/testing/marketplace_override.h"
#include "engine_run.h"
#include "sandbox/server.h"

namespace e2e {

inline const QString RUNNER_USERNAME = QStringLiteral("runner-tutor");
inline const QString RUNNER_PASSWORD = QStringLiteral("Kestrel#Orbit-7319");
// An account whose sign-ins get the password wrong; the passwords differ in length from
// RUNNER_PASSWORD so that length-only log lines of two runs can be told apart.
inline const QString REJECTED_USERNAME = QStringLiteral("rejected-tutor");
inline const QString REJECTED_ACCOUNT_PASSWORD = QStringLiteral("Granite-Lark-5510");
inline const QString WRONG_PASSWORD = QStringLiteral("Marble!Heron-204");
// An account whose every sign-in meets a general error notice (not a rejection).
inline const QString NOTICED_USERNAME = QStringLiteral("noticed-tutor");
inline const QString NOTICED_PASSWORD = QStringLiteral("Quartz~Pelican-88");
inline const QString SIGN_IN_NOTICE = QStringLiteral("Sign-in is busy right now. Try again later.");

inline const QString LAUNCHING = QStringLiteral("Launching new browser session...");
inline const QString MONITORING = QStringLiteral("Initial scan complete. Monitoring...");
inline const QString CYCLE_COMPLETE = QStringLiteral("Cycle complete. Waiting ");
inline const QString CLOSING = QStringLiteral("SESSION: Closing the current browser instance...");
inline const QString NEXT_SESSION =
    QStringLiteral("SESSION: Starting a new, optimized browser instance...");
inline const QString CANCELLED = QStringLiteral("Bot operation cancelled.");

// A listed question with a price of $40 and a deadline three days ahead.
sandbox::Question runner_question(const std::string& id, const std::string& title);
// A verification interstitial on the home page.
sandbox::Verification home_verification(double seconds, int from_visit, const std::string& style);

class RunnerFixture {
  public:
    RunnerFixture() = default;
    ~RunnerFixture();  // stops every run still going and waits for its browser to go
    RunnerFixture(const RunnerFixture&) = delete;
    RunnerFixture& operator=(const RunnerFixture&) = delete;

    // Empty on success, else what went wrong. The signed-in profile is prepared only when asked
    // for (it costs a browser start).
    QString set_up(bool with_signed_in_profile);

    IsolatedEnvironment& env() { return *env_; }
    sandbox::Server& server() { return *server_; }
    const QString& signed_in_profile() const { return signed_in_profile_; }
    const browser::testing::LogCapture& log() const { return *log_; }
    // Real pacing, for the case that needs the engine's own waits; the default is 5% of them.
    // Either way the allowances for the browser (start-up, connection retries) stay whole: the
    // browser starts no faster for a test, least of all on a loaded machine.
    async::Pacing& real_pacing() { return real_; }

    EngineRun& new_run(const QString& username, const QString& password,
                       const QString& profile_dir);
    const std::vector<std::unique_ptr<EngineRun>>& runs() const { return runs_; }
    // Stops every unfinished run but `keep` and waits for it to end; false when one did not.
    bool stop_runs_except(const EngineRun* keep = nullptr);

    int sign_ins_of(const QString& username) const;
    // An accepted bid of RUNNER_USERNAME on the question.
    bool bid_recorded(const std::string& question_id) const;

    // Every place a password turns up in what the runs reported (messages and events), the
    // engine log, standard output or a file below the environment; empty when none does. Also
    // reports when the searches could not have found anything: `stdout_marker` must be in the
    // standard output copy and `file_marker` in the processed-question file of `profile_dir`.
    QStringList password_leaks(const QStringList& passwords, const QByteArray& stdout_marker,
                               const QString& profile_dir, const QString& file_marker) const;

    static QString transcript(const EngineRun& run) { return run.messages().join('\n'); }

  private:
    std::unique_ptr<OutputTap> tap_;
    std::unique_ptr<IsolatedEnvironment> env_;
    std::unique_ptr<browser::testing::LogCapture> log_;
    std::unique_ptr<sandbox::Server> server_;
    std::unique_ptr<browser::testing::MarketplaceOverride> override_;
    async::ScaledPacing fast_{0.05};
    // A member: a run that outlives its case (one that failed) may still be asleep in it.
    async::RealPacing real_;
    std::unique_ptr<async::PacingOverride> pacing_;
    QString signed_in_profile_;
    std::vector<std::unique_ptr<EngineRun>> runs_;
};

}  // namespace e2e
